// An in-memory platform for tests, fuzzing and benchmarks. Files live in a
// map; any chosen operation can be made to fail, to come back short, or to
// raise a device error; every file operation is logged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace briskout::testing {

using platform::DosDateTime;
using platform::Handle;

class FakeDos : public platform::Dos {
 public:
  enum class Op { Open, Create, Read, Write, Seek, Close, GetDateTime, SetDateTime };

  struct File {
    std::string bytes;
    DosDateTime stamp;
    bool readOnly = false;  // Create fails on it
  };

  // What an injected fault does to the operation it meets.
  enum class FaultKind {
    Fail,         // the operation reports failure
    Short,        // a read or write moves only `shortCount` bytes and succeeds
    DeviceError,  // the installed handler gets `code`, then the operation fails
  };
  struct Fault {
    Op op;
    int occurrence = 1;  // the n-th operation of this kind from now on, counted from 1
    FaultKind kind = FaultKind::Fail;
    std::uint32_t shortCount = 0;
    std::uint8_t code = 0;
  };

  struct Call {
    Op op;
    Handle handle = 0;
    std::uint32_t requested = 0;  // bytes asked for (read, write) or the seek offset
    std::uint32_t done = 0;       // bytes moved
    bool succeeded = false;
    std::string path;  // open and create
  };

  // --- Setting up and looking in. ---

  // A path as the map keys it: "/" made "\".
  static std::string Normalise(std::string_view path);

  void PutFile(std::string_view path, std::string_view bytes, DosDateTime stamp = {});
  bool Exists(std::string_view path) const { return Find(path) != nullptr; }
  // The file at `path` (looked up as OpenForReading does); it must exist.
  const File& FileAt(std::string_view path) const;
  File& FileAt(std::string_view path);
  void Inject(Fault fault) {
    fault.occurrence += counts_[fault.op];
    faults_.push_back(fault);
  }
  int OpenHandleCount() const { return static_cast<int>(open_.size()); }
  std::vector<Call> CallsOf(Op op) const;

  std::map<std::string, File> files;  // keyed by the path as created, "/" made "\"
  std::vector<Call> log;
  std::vector<std::string> createdPaths;
  std::string consoleOutput;
  std::string consoleInput;  // what ReadLine and ReadKey consume
  std::size_t consoleInputRead = 0;
  std::string commandTail;
  bool consoleIsTerminal = false;  // standard output as a terminal
  bool refuseWorkArea = false;
  int workAreaAllocations = 0;
  int workAreasHeld = 0;

  // --- The platform. ---

  bool OpenForReading(std::string_view path, Handle& handle) override;
  bool Create(std::string_view path, Handle& handle) override;
  bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override;
  bool Write(Handle handle, const void* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override;
  bool Seek(Handle handle, std::int64_t offset, platform::SeekOrigin origin) override;
  bool Close(Handle handle) override;
  bool GetDateTime(Handle handle, DosDateTime& stamp) override;
  bool SetDateTime(Handle handle, DosDateTime stamp) override;
  void* AllocateWorkArea() override;
  void FreeWorkArea(void* block) override;
  platform::CriticalErrorVector GetCriticalErrorVector() override { return vector_; }
  void SetCriticalErrorVector(platform::CriticalErrorVector vector) override { vector_ = vector; }
  void WriteConsole(std::string_view bytes) override { consoleOutput.append(bytes); }
  bool ConsoleIsTerminal() override { return consoleIsTerminal; }
  std::string ReadLine() override;
  void ReadKey() override;
  std::string CommandTail() override { return commandTail; }

  int keysRead = 0;

 private:
  struct OpenFile {
    std::string key;
    std::uint64_t position = 0;
    bool writable = false;
  };

  const std::string* FindKey(std::string_view path) const;
  const File* Find(std::string_view path) const;
  // Counts the operation and returns the fault that meets it, if any.
  std::optional<Fault> NextFault(Op op);
  void RaiseDeviceError(std::uint8_t code);
  Call& Log(Op op, Handle handle, std::uint32_t requested = 0, std::string_view path = {});
  Handle FreeHandle() const;

  std::map<Handle, OpenFile> open_;
  std::vector<Fault> faults_;
  std::map<Op, int> counts_;
  platform::CriticalErrorVector vector_;
};

}  // namespace briskout::testing
