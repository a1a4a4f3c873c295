/*
 * Plays the DOS file and console calls against a map of byte strings, so that a test can set up
 * files, break a chosen operation and read back what happened. A file operation first appends a
 * Call to the log, marked as failed, then asks NextFault whether an injected fault meets it, and
 * marks the Call as succeeded only once its work is done. Open and Create resolve a path to a map
 * key and store that key under a handle; later operations reach the bytes through it, so handles
 * on one file share its contents but keep their own positions.
 */
#include "tests/support/fake_dos.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/dos_case.h"

namespace briskout::testing {

std::string FakeDos::Normalise(std::string_view path) {
  std::string key(path);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

// An exact match wins over one that differs in case. Otherwise map order decides: with "A.TXT" and
// "a.txt" present, "a.TXT" gives "A.TXT", since capitals sort first. The pointer is to the map's
// own key and holds until that entry is erased.
const std::string* FakeDos::FindKey(std::string_view path) const {
  const std::string key = Normalise(path);
  if (auto exact = files.find(key); exact != files.end()) return &exact->first;
  // As on the real platform: otherwise the first name that differs only in case.
  const std::string upper = platform::DosUpperCase(key);
  for (const auto& [name, file] : files) {
    if (platform::DosUpperCase(name) == upper) return &name;
  }
  return nullptr;
}

const FakeDos::File* FakeDos::Find(std::string_view path) const {
  const std::string* key = FindKey(path);
  return key ? &files.at(*key) : nullptr;
}

// Keys are compared exactly here, so putting "a" beside "A" makes two files. An existing entry is
// replaced whole, which also clears its readOnly flag.
void FakeDos::PutFile(std::string_view path, std::string_view bytes, DosDateTime stamp) {
  files[Normalise(path)] = File{std::string(bytes), stamp, false};
}

const FakeDos::File& FakeDos::FileAt(std::string_view path) const {
  const File* file = Find(path);
  if (file == nullptr) throw std::out_of_range("no such fake file: " + std::string(path));
  return *file;
}

FakeDos::File& FakeDos::FileAt(std::string_view path) {
  // The cast to const selects the other overload; without it this would call itself for ever.
  // Casting the result back is sound because this object is not const.
  return const_cast<File&>(static_cast<const FakeDos*>(this)->FileAt(path));
}

std::vector<FakeDos::Call> FakeDos::CallsOf(Op op) const {
  std::vector<Call> calls;
  for (const Call& call : log) {
    if (call.op == op) calls.push_back(call);
  }
  return calls;
}

// Counts run per kind of operation and only grow, so a fault stays in the list but fires once.
// After two reads, Inject turns occurrence 1 into 3, which the next read meets. If two faults
// match, the one injected first wins.
std::optional<FakeDos::Fault> FakeDos::NextFault(Op op) {
  const int occurrence = ++counts_[op];
  for (const Fault& fault : faults_) {
    if (fault.op == op && fault.occurrence == occurrence) return fault;
  }
  return std::nullopt;
}

void FakeDos::RaiseDeviceError(std::uint8_t code) {
  if (vector_.handler != nullptr) vector_.handler(vector_.context, code);
}

// The reference points into the log vector and is good only until the next Log call, so an
// operation must finish with its Call before another one starts.
FakeDos::Call& FakeDos::Log(Op op, Handle handle, std::uint32_t requested, std::string_view path) {
  log.push_back(Call{op, handle, requested, 0, false, std::string(path)});
  return log.back();
}

Handle FakeDos::FreeHandle() const {
  // DOS gives 0 to 4 to the standard devices, so files start at 5. The lowest free number is used:
  // with 5 and 7 open, the next is 6.
  Handle handle = 5;
  while (open_.count(handle) != 0) ++handle;
  return handle;
}

bool FakeDos::OpenForReading(std::string_view path, Handle& handle) {
  Call& call = Log(Op::Open, 0, 0, path);
  // A fault of any kind makes the open fail, Short included; only a DeviceError calls the handler
  // first.
  if (auto fault = NextFault(Op::Open)) {
    if (fault->kind == FaultKind::DeviceError) RaiseDeviceError(fault->code);
    return false;
  }
  const std::string* key = FindKey(path);
  if (key == nullptr || path.empty()) return false;
  handle = FreeHandle();
  open_[handle] = OpenFile{*key, 0, false};
  call.handle = handle;
  call.succeeded = true;
  return true;
}

bool FakeDos::Create(std::string_view path, Handle& handle) {
  Call& call = Log(Op::Create, 0, 0, path);
  if (auto fault = NextFault(Op::Create)) {
    if (fault->kind == FaultKind::DeviceError) RaiseDeviceError(fault->code);
    return false;
  }
  if (path.empty()) return false;
  const std::string* existing = FindKey(path);
  // A file that exists under another case keeps its name: creating "foo.txt" over "FOO.TXT"
  // empties the latter and records "FOO.TXT" in createdPaths.
  const std::string key = existing ? *existing : Normalise(path);
  File& file = files[key];
  if (file.readOnly) return false;
  // Only the bytes go; the old stamp stays until SetDateTime changes it.
  file.bytes.clear();
  createdPaths.push_back(key);
  handle = FreeHandle();
  open_[handle] = OpenFile{key, 0, true};
  call.handle = handle;
  call.succeeded = true;
  return true;
}

bool FakeDos::Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
  Call& call = Log(Op::Read, handle, count);
  bytesRead = 0;
  auto fault = NextFault(Op::Read);
  // Short is let through here, because it limits the transfer below instead of failing it.
  if (fault && fault->kind != FaultKind::Short) {
    if (fault->kind == FaultKind::DeviceError) RaiseDeviceError(fault->code);
    return false;
  }
  auto it = open_.find(handle);
  if (it == open_.end()) return false;
  const std::string& bytes = files.at(it->second.key).bytes;
  const std::uint64_t position = it->second.position;
  // A seek may leave the position past the end; the test keeps the unsigned subtraction from
  // wrapping round. Reading there succeeds with 0 bytes, as at the end of the file.
  std::uint64_t available = position < bytes.size() ? bytes.size() - position : 0;
  std::uint64_t moved = std::min<std::uint64_t>(count, available);
  // The fault can only lower the amount: with 10 bytes, position 8 and a count of 4, 2 bytes are
  // available, and a shortCount of 1 makes that 1.
  if (fault) moved = std::min<std::uint64_t>(moved, fault->shortCount);
  if (moved != 0) std::memcpy(buffer, bytes.data() + position, moved);
  it->second.position += moved;
  bytesRead = static_cast<std::uint32_t>(moved);
  call.done = bytesRead;
  call.succeeded = true;
  return true;
}

bool FakeDos::Write(Handle handle, const void* buffer, std::uint32_t count,
                    std::uint32_t& bytesWritten) {
  Call& call = Log(Op::Write, handle, count);
  bytesWritten = 0;
  auto fault = NextFault(Op::Write);
  if (fault && fault->kind != FaultKind::Short) {
    if (fault->kind == FaultKind::DeviceError) RaiseDeviceError(fault->code);
    return false;
  }
  auto it = open_.find(handle);
  if (it == open_.end() || !it->second.writable) return false;
  std::string& bytes = files.at(it->second.key).bytes;
  const std::uint32_t moved = fault ? std::min(count, fault->shortCount) : count;
  const std::uint64_t position = it->second.position;
  // Writing past the end fills the gap with zeros: 2 bytes at position 10 of a 4-byte file leave
  // 12 bytes, 4 to 9 being zero. A write of no bytes can lengthen the file to the position but
  // never cuts it.
  if (bytes.size() < position + moved) bytes.resize(position + moved);
  if (moved != 0) std::memcpy(bytes.data() + position, buffer, moved);
  it->second.position += moved;
  bytesWritten = moved;
  call.done = moved;
  call.succeeded = true;
  return true;
}

bool FakeDos::Seek(Handle handle, std::int64_t offset, platform::SeekOrigin origin) {
  // The log keeps the low 32 bits of the offset, so a seek by -1 shows as 0xFFFFFFFF.
  Call& call = Log(Op::Seek, handle, static_cast<std::uint32_t>(offset));
  if (auto fault = NextFault(Op::Seek)) {
    if (fault->kind == FaultKind::DeviceError) RaiseDeviceError(fault->code);
    return false;
  }
  auto it = open_.find(handle);
  if (it == open_.end()) return false;
  const std::int64_t base =
      origin == platform::SeekOrigin::Start ? 0 : static_cast<std::int64_t>(it->second.position);
  // A target before the start is refused and the position stays; one past the end is accepted.
  if (base + offset < 0) return false;
  it->second.position = static_cast<std::uint64_t>(base + offset);
  call.succeeded = true;
  return true;
}

bool FakeDos::Close(Handle handle) {
  Call& call = Log(Op::Close, handle);
  auto it = open_.find(handle);
  // An unknown handle returns before NextFault, so unlike in the other operations it does not use
  // up an occurrence.
  if (it == open_.end()) return false;
  // The handle is gone whatever the fault: the file cannot stay half open.
  open_.erase(it);
  if (auto fault = NextFault(Op::Close)) {
    if (fault->kind == FaultKind::DeviceError) RaiseDeviceError(fault->code);
    return false;
  }
  call.succeeded = true;
  return true;
}

bool FakeDos::GetDateTime(Handle handle, DosDateTime& stamp) {
  Call& call = Log(Op::GetDateTime, handle);
  if (auto fault = NextFault(Op::GetDateTime)) {
    if (fault->kind == FaultKind::DeviceError) RaiseDeviceError(fault->code);
    return false;
  }
  auto it = open_.find(handle);
  if (it == open_.end()) return false;
  stamp = files.at(it->second.key).stamp;
  call.succeeded = true;
  return true;
}

bool FakeDos::SetDateTime(Handle handle, DosDateTime stamp) {
  Call& call = Log(Op::SetDateTime, handle);
  if (auto fault = NextFault(Op::SetDateTime)) {
    if (fault->kind == FaultKind::DeviceError) RaiseDeviceError(fault->code);
    return false;
  }
  auto it = open_.find(handle);
  if (it == open_.end()) return false;
  files.at(it->second.key).stamp = stamp;
  call.succeeded = true;
  return true;
}

void* FakeDos::AllocateWorkArea() {
  // A refusal leaves both counters alone, so workAreasHeld is back at 0 once each granted block
  // has been freed once.
  if (refuseWorkArea) return nullptr;
  ++workAreaAllocations;
  ++workAreasHeld;
  return std::malloc(platform::kWorkAreaBytes);
}

void FakeDos::FreeWorkArea(void* block) {
  --workAreasHeld;
  std::free(block);
}

std::string FakeDos::ReadLine() {
  std::string line;
  // CR, LF or CR LF ends a line: "ab\r\ncd" gives "ab", then "cd". With the input used up the
  // result is empty, just as for a blank line.
  while (consoleInputRead < consoleInput.size()) {
    const char c = consoleInput[consoleInputRead++];
    if (c == '\n') break;
    if (c == '\r') {
      if (consoleInputRead < consoleInput.size() && consoleInput[consoleInputRead] == '\n') {
        ++consoleInputRead;
      }
      break;
    }
    // Characters beyond the limit are consumed but dropped, so the next call starts on the next
    // line and not in the rest of this one.
    if (line.size() < platform::kMaxLineChars) line.push_back(c);
  }
  return line;
}

void FakeDos::ReadKey() {
  // The key press counts even when no input is left to consume.
  ++keysRead;
  if (consoleInputRead < consoleInput.size()) ++consoleInputRead;
}

}  // namespace briskout::testing
