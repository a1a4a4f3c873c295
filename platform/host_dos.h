// The file services for a program that takes host paths: every path is a
// Linux path taken as it is, with no DOS mapping, and "-" names standard
// input. A file that cannot be sought in (standard input, a pipe) is read
// forward only. The files themselves, the protections of creating one and
// the bulk copy included, are the POSIX file core's (platform/posix_files.h),
// as for PosixDos. A failure keeps its errno for messages; there is no
// critical-error vector to report it to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos.h"
#include "platform/forward_stream.h"
#include "platform/path_stat.h"
#include "platform/posix_files.h"
#include "platform/target_files.h"

namespace briskout::platform {

// What stands at a path, the path's last component not followed.
enum class PathKind { Missing, File, Link, Directory, Other };

struct PathState {
  PathKind kind = PathKind::Missing;
  DosDateTime stamp;      // the last-write time, as DOS keeps it
  bool readOnly = false;  // a file without any write permission
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  PathStat named;  // the lstat itself, for the checks of a file made there
};

class HostDos : public DosFiles {
 public:
  HostDos() = default;

  bool OpenForReading(std::string_view path, Handle& handle) override;
  bool OpenForDateTest(std::string_view path, Handle& handle) override;
  bool Create(std::string_view path, Handle& handle) override;
  bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override;
  bool Write(Handle handle, const void* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override;
  bool WriteBuffered(Handle handle, const void* buffer, std::uint32_t count,
                     std::uint32_t& bytesWritten) override;
  bool Flush(Handle handle, bool& full) override;
  bool Copy(Handle from, Handle to, void* buffer, std::uint32_t chunkBytes, std::uint32_t count,
            std::uint32_t& chunks, std::uint32_t& bytesRead, std::uint32_t& bytesWritten) override;
  bool Seek(Handle handle, std::int64_t offset, SeekOrigin origin) override;
  bool Close(Handle handle) override;
  bool GetDateTime(Handle handle, DosDateTime& stamp) override;
  bool SetDateTime(Handle handle, DosDateTime stamp) override;
  bool FileSize(Handle handle, std::uint64_t& size) override;
  // A file read forward only cannot be read so.
  bool ReadAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
              std::uint32_t& bytesRead) override;

  // The host's errno of the last file operation that failed; 0 when the
  // platform refused it itself (a read-only file, the file being read).
  int LastError() const { return lastError_; }
  // The same, taken once: the error is forgotten, so that a later failure
  // that has no errno of its own is never told with this one.
  int TakeLastError() { return std::exchange(lastError_, 0); }
  // The errno of the last write to a file that failed or came short (a
  // full disk), taken once; 0 when none has since it was last taken.
  int TakeWriteError() { return std::exchange(writeError_, 0); }
  // Whether the last read came back with fewer bytes than asked for: it met
  // the end of the file.
  bool LastReadCameShort() const { return lastReadShort_; }
  // Why the last file created was refused, when the platform refused it.
  InTheWay LastRefusal() const { return files_.LastRefusal(); }

  // --- Host services beyond the DOS ones. ---

  // Where the file position of `handle` stands; 0 when it cannot be told.
  std::uint64_t Position(Handle handle) const;
  // Writes all of `bytes` to standard output; false, with LastError, when
  // that fails.
  bool WriteStandardOutput(std::string_view bytes);
  // Makes the directory `path` and every missing one on its way.
  bool MakeDirectories(const std::string& path);
  // Removes the directory at `path` when it is empty; false otherwise.
  bool RemoveEmptyDirectory(const std::string& path);
  PathState Inspect(const std::string& path) const;
  // A handle on `fd`, which stays the caller's, for copying into it
  // (PosixFiles::Borrow); Release frees the handle and leaves `fd` open.
  bool Borrow(int fd, Handle& handle) { return files_.Borrow(fd, handle); }
  void Release(Handle handle) { files_.Release(handle); }
  // Creates the file `path` where a symlink stands: the link itself is
  // replaced, and what it points to is never touched.
  bool CreateOverLink(std::string_view path, Handle& handle);
  static bool IsTerminal(int fd);

 private:
  // Keeps errno as the last error. Always returns false.
  bool Failed();
  // The same for a write, which is also kept as the last write error.
  bool WriteFailed();

  int writeError_ = 0;
  PosixFiles files_{[this](int error, Transfer transfer) {
    if (transfer == Transfer::Writing) writeError_ = error;
  }};
  std::map<Handle, ForwardStream> streams_;
  int lastError_ = 0;
  bool lastReadShort_ = false;
};

}  // namespace briskout::platform
