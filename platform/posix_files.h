// Files on a POSIX host behind DOS handles: the descriptors, the read-ahead
// under each file opened for reading, the write-behind under each file
// created, the bulk copy, and the checks of every
// file created or date-tested. Both real platforms hold one, PosixDos for
// DOS paths mapped onto the host and HostDos for host paths as they are;
// the paths given here are host paths already.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_error.h"
#include "platform/dos.h"
#include "platform/path_stat.h"
#include "platform/read_ahead.h"
#include "platform/target_files.h"
#include "platform/write_behind.h"

namespace briskout::platform {

class PosixFiles {
 public:
  // Told of each host call that failed (its errno, and whether the bytes
  // were on their way in or out) before the operation reports failure.
  using FailureReport = std::function<void(int error, Transfer transfer)>;

  explicit PosixFiles(FailureReport report = {});
  ~PosixFiles();

  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  // The operations of DosFiles, on host paths; an empty path names no file.
  bool OpenForReading(const std::string& path, Handle& handle);
  bool OpenForDateTest(const std::string& path, Handle& handle);
  // Creates a file as CreateTargetFile does (`named` is what the lookup of
  // the path learned of it); `made` tells whether a file was opened, even
  // when no handle was free for it.
  bool Create(const std::string& path, const PathStat& named, bool replaceSymlink, Handle& handle,
              bool& made);
  bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead);
  bool Write(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& bytesWritten);
  // Into the write-behind of a file created (platform/write_behind.h).
  bool WriteBuffered(Handle handle, const void* buffer, std::uint32_t count,
                     std::uint32_t& bytesWritten);
  bool Flush(Handle handle, bool& full);
  // As DosFiles::Copy, in bulk (platform/bulk_copy.h) as far as it goes; the
  // bytes read ahead of `from` go back to it first, and what cannot move in
  // bulk moves through `owner`'s own reads and writes.
  bool Copy(DosFiles& owner, Handle from, Handle to, void* buffer, std::uint32_t chunkBytes,
            std::uint32_t count, std::uint32_t& chunks, std::uint32_t& bytesRead,
            std::uint32_t& bytesWritten);
  // As DosFiles::ReadAt, by pread.
  bool ReadAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
              std::uint32_t& bytesRead) const;
  bool Seek(Handle handle, std::int64_t offset, SeekOrigin origin);
  bool Close(Handle handle);
  bool GetDateTime(Handle handle, DosDateTime& stamp);
  bool SetDateTime(Handle handle, DosDateTime stamp);
  bool FileSize(Handle handle, std::uint64_t& size);

  // Gives `fd`, just opened for reading, a handle as OpenForReading does;
  // on failure `fd` is closed.
  bool KeepForReading(int fd, Handle& handle);
  // Gives `fd`, which stays open and its owner's, a handle for writes and
  // copies into it, with nothing held back; Release (or Close) frees the
  // handle and leaves the descriptor open.
  bool Borrow(int fd, Handle& handle);
  void Release(Handle handle);
  // The descriptor behind a handle, or -1 when the handle is not open.
  int Descriptor(Handle handle) const;
  // What stood in the way of the last file opened or created, when the
  // target refused it (Nothing when it did not).
  InTheWay LastRefusal() const { return refusal_; }

 private:
  // Gives an open descriptor a handle; false when none is free.
  bool AddHandle(int fd, Handle& handle);
  // Reports a failed host call. Always returns false.
  bool Fail(int error, Transfer transfer);
  // Gives an opened file a handle; reports a refused or failed one.
  bool Keep(const TargetFile& file, Transfer transfer, Handle& handle);
  // Whether one of these handles is on `file`.
  bool IsOpenHere(const struct stat& file) const;
  // Writes out what the handle's write-behind holds, before anything else
  // is done with the file: false when that failed or the disk filled.
  bool WriteOutHeld(Handle handle);

  FailureReport report_;
  // fds_[i] is the descriptor of handle kFirstHandle + i, or -1 when free;
  // aheads_[i] its read-ahead and behinds_[i] its write-behind.
  std::vector<int> fds_;
  std::vector<ReadAhead> aheads_;
  std::vector<WriteBehind> behinds_;
  // borrowed_[i]: the descriptor of that handle is not this core's to close.
  std::vector<bool> borrowed_;
  // The buffer of a bulk copy that the kernel cannot make at full speed,
  // allocated at the first.
  static constexpr std::uint32_t kBulkBytes = 256 * 1024;
  std::unique_ptr<std::uint8_t[]> bulk_;
  InTheWay refusal_ = InTheWay::Nothing;
};

}  // namespace briskout::platform
