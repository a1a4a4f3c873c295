// The platform on a POSIX host: DOS handles over file descriptors, DOS paths
// over a Unix file system, the console over fds 0 and 1.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device_error.h"
#include "platform/directory_index.h"
#include "platform/dos.h"
#include "platform/dos_path.h"
#include "platform/read_ahead.h"
#include "platform/target_files.h"
#include "platform/write_behind.h"

namespace briskout::platform {

class PosixDos : public Dos {
 public:
  // The program's arguments, without the program's own name.
  explicit PosixDos(std::vector<std::string> arguments = {});
  // argv as main receives it; argv[0], the program's name, is left out.
  PosixDos(int argc, char** argv);
  ~PosixDos() override;

  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  bool OpenForReading(std::string_view path, Handle& handle) override;
  bool OpenForDateTest(std::string_view path, Handle& handle) override;
  bool Create(std::string_view path, Handle& handle) override;
  bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override;
  bool Write(Handle handle, const void* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override;
  // Into the write-behind of a file created (platform/write_behind.h).
  bool WriteBuffered(Handle handle, const void* buffer, std::uint32_t count,
                     std::uint32_t& bytesWritten) override;
  bool Flush(Handle handle, bool& full) override;
  // All chunks at once, in bulk (platform/bulk_copy.h); the bytes read
  // ahead of the archive go back to it first.
  bool Copy(Handle from, Handle to, void* buffer, std::uint32_t chunkBytes, std::uint32_t count,
            std::uint32_t& chunks, std::uint32_t& bytesRead, std::uint32_t& bytesWritten) override;
  bool Seek(Handle handle, std::int64_t offset, SeekOrigin origin) override;
  bool Close(Handle handle) override;
  bool GetDateTime(Handle handle, DosDateTime& stamp) override;
  bool SetDateTime(Handle handle, DosDateTime stamp) override;
  bool FileSize(Handle handle, std::uint64_t& size) override;

  void* AllocateWorkArea() override;
  void FreeWorkArea(void* block) override;

  CriticalErrorVector GetCriticalErrorVector() override;
  void SetCriticalErrorVector(CriticalErrorVector vector) override;

  void WriteConsole(std::string_view bytes) override;
  bool ConsoleIsTerminal() override;
  std::string ReadLine() override;
  bool LineEndShown() override;
  void ReadKey() override;

  std::string CommandTail() override;

 protected:
  // The host path that a path given to the platform names: here a DOS path
  // mapped onto the host file system.
  // `named`, when given, receives what the lookup learned of the path (see
  // ResolveDosPath).
  virtual std::string HostPath(std::string_view path, PathStat* named = nullptr);
  // Gives `fd`, just opened for reading, a handle as OpenForReading does;
  // on failure `fd` is closed.
  bool KeepForReading(int fd, Handle& handle);
  // Creates a file as Create does; with `replaceSymlink` a symlink in the
  // way is replaced itself, and what it points to is never touched.
  bool CreateTarget(std::string_view path, bool replaceSymlink, Handle& handle);
  // The descriptor behind a handle, or -1 when the handle is not open.
  int Descriptor(Handle handle) const;
  // What stood in the way of the last file opened or created, when the
  // target refused it (Nothing when it did not).
  InTheWay LastRefusal() const { return refusal_; }

 private:
  // Gives an open descriptor a handle; false when none is free.
  bool AddHandle(int fd, Handle& handle);
  // Reports a failed host call: raises a device error through the
  // critical-error vector when `error` is one. Always returns false.
  bool Fail(int error, Transfer transfer);
  // Gives an opened file a handle; reports a refused or failed one.
  bool Keep(const TargetFile& file, Transfer transfer, Handle& handle);
  // Whether one of this process's handles is on `file`.
  bool IsOpenHere(const struct stat& file) const;
  // Writes out what the handle's write-behind holds, before anything else
  // is done with the file: false when that failed or the disk filled.
  bool WriteOutHeld(Handle handle);

  std::vector<std::string> arguments_;
  // fds_[i] is the descriptor of handle kFirstHandle + i, or -1 when free;
  // aheads_[i] its read-ahead and behinds_[i] its write-behind.
  std::vector<int> fds_;
  std::vector<ReadAhead> aheads_;
  std::vector<WriteBehind> behinds_;
  // The buffer of a bulk copy that the kernel cannot make at full speed,
  // allocated at the first.
  static constexpr std::uint32_t kBulkBytes = 256 * 1024;
  std::unique_ptr<std::uint8_t[]> bulk_;
  CriticalErrorVector vector_;
  // The listings of the directories that paths were last looked up in.
  DirectoryIndex directories_;
  InTheWay refusal_ = InTheWay::Nothing;
  bool consoleWriteFailed_ = false;  // the last WriteConsole lost bytes
  bool lineEndShown_ = false;        // the terminal echoed the last line's end
};

}  // namespace briskout::platform
