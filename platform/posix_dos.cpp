// DOS file, memory, critical-error and process services over POSIX calls.
// A host error that DOS would have met as a device error goes to the
// critical-error vector before the operation reports failure.
#include "platform/posix_dos.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/posix_console.h"

namespace briskout::platform {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

std::string JoinWithBlanks(const std::vector<std::string>& words) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  return joined;
}

}  // namespace

PosixDos::PosixDos(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

PosixDos::PosixDos(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

PosixDos::~PosixDos() = default;

void PosixDos::RaiseDeviceError(int error, Transfer transfer) {
  const auto code = CriticalErrorCode(error, transfer);
  if (code && vector_.handler != nullptr) vector_.handler(vector_.context, *code);
}

// --- Files. ---

std::string PosixDos::HostPath(std::string_view path, PathStat* named) {
  return ResolveDosPath(path, directories_, named);
}

bool PosixDos::OpenForReading(std::string_view path, Handle& handle) {
  return files_.OpenForReading(HostPath(path), handle);
}

bool PosixDos::OpenForDateTest(std::string_view path, Handle& handle) {
  return files_.OpenForDateTest(HostPath(path), handle);
}

// The path resolves to a case variant that exists, if any, so that file is
// the one truncated; otherwise the file gets the name as given.
bool PosixDos::Create(std::string_view path, Handle& handle) {
  PathStat named;
  const std::string hostPath = HostPath(path, &named);
  bool made = false;
  const bool created = files_.Create(hostPath, named, false, handle, made);
  // The file exists now, whatever follows; the next name looked up beside
  // it need not read the directory again.
  if (made) directories_.NoteCreated(hostPath);
  return created;
}

bool PosixDos::Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
  return files_.Read(handle, buffer, count, bytesRead);
}

bool PosixDos::Write(Handle handle, const void* buffer, std::uint32_t count,
                     std::uint32_t& bytesWritten) {
  return files_.Write(handle, buffer, count, bytesWritten);
}

bool PosixDos::WriteBuffered(Handle handle, const void* buffer, std::uint32_t count,
                             std::uint32_t& bytesWritten) {
  return files_.WriteBuffered(handle, buffer, count, bytesWritten);
}

bool PosixDos::Flush(Handle handle, bool& full) { return files_.Flush(handle, full); }

bool PosixDos::Copy(Handle from, Handle to, void* buffer, std::uint32_t chunkBytes,
                    std::uint32_t count, std::uint32_t& chunks, std::uint32_t& bytesRead,
                    std::uint32_t& bytesWritten) {
  return files_.Copy(*this, from, to, buffer, chunkBytes, count, chunks, bytesRead, bytesWritten);
}

bool PosixDos::Seek(Handle handle, std::int64_t offset, SeekOrigin origin) {
  return files_.Seek(handle, offset, origin);
}

bool PosixDos::Close(Handle handle) { return files_.Close(handle); }

bool PosixDos::GetDateTime(Handle handle, DosDateTime& stamp) {
  return files_.GetDateTime(handle, stamp);
}

bool PosixDos::SetDateTime(Handle handle, DosDateTime stamp) {
  return files_.SetDateTime(handle, stamp);
}

bool PosixDos::FileSize(Handle handle, std::uint64_t& size) {
  return files_.FileSize(handle, size);
}

// --- Memory. ---

void* PosixDos::AllocateWorkArea() { return std::malloc(kWorkAreaBytes); }

void PosixDos::FreeWorkArea(void* block) { std::free(block); }

// --- The critical-error vector. ---

CriticalErrorVector PosixDos::GetCriticalErrorVector() { return vector_; }

void PosixDos::SetCriticalErrorVector(CriticalErrorVector vector) { vector_ = vector; }

// --- Console. ---

// Errors are ignored, but remembered for the key wait that may follow.
void PosixDos::WriteConsole(std::string_view bytes) {
  consoleWriteFailed_ = !WriteToConsole(kStandardOutput, bytes);
}

bool PosixDos::ConsoleIsTerminal() { return isatty(kStandardOutput) != 0; }

std::string PosixDos::ReadLine() {
  bool endedByLf = false;
  std::string line = ReadLineFrom(kStandardInput, &endedByLf);
  lineEndShown_ = endedByLf && TerminalShowsLineEnd(kStandardInput, kStandardOutput);
  return line;
}

bool PosixDos::LineEndShown() { return lineEndShown_; }

// A pause that no one sees (the listing goes to a file or a pipe, or could
// not be written) waits for no key.
void PosixDos::ReadKey() {
  if (consoleWriteFailed_ || isatty(kStandardOutput) == 0) return;
  ReadKeyFrom(kStandardInput);
}

// --- Process. ---

std::string PosixDos::CommandTail() { return JoinWithBlanks(arguments_); }

}  // namespace briskout::platform
