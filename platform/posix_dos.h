// The platform on a POSIX host: DOS paths over a Unix file system, their
// files through the POSIX file core, the console over fds 0 and 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/device_error.h"
#include "platform/directory_index.h"
#include "platform/dos.h"
#include "platform/dos_path.h"
#include "platform/posix_files.h"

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
  // In bulk (PosixFiles::Copy).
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

 private:
  // The host path that a DOS path names on the host file system; `named`,
  // when given, receives what the lookup learned of it (see ResolveDosPath).
  std::string HostPath(std::string_view path, PathStat* named = nullptr);
  // Raises a device error through the critical-error vector when `error`
  // is one.
  void RaiseDeviceError(int error, Transfer transfer);

  std::vector<std::string> arguments_;
  CriticalErrorVector vector_;
  PosixFiles files_{[this](int error, Transfer transfer) { RaiseDeviceError(error, transfer); }};
  // The listings of the directories that paths were last looked up in.
  DirectoryIndex directories_;
  bool consoleWriteFailed_ = false;  // the last WriteConsole lost bytes
  bool lineEndShown_ = false;        // the terminal echoed the last line's end
};

}  // namespace briskout::platform
