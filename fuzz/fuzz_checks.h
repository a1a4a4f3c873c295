// What every fuzz target checks after driving the code over the platform
// double: a failed check prints what broke and aborts, which libFuzzer
// reports as a finding and keeps as an artifact.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "archive/status.h"
#include "tests/support/fake_dos.h"

namespace briskout::fuzz {

using testing::FakeDos;

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// The statuses that the library's failure tables give; -1 never comes, as
// the double always has a work area to hand out.
inline bool IsTableStatus(archive::StatusCode status) {
  switch (status) {
    case 0:
    case -2:
    case -3:
    case -4:
    case -5:
    case -9:
    case -10:
    case -13: return true;
    default: return false;
  }
}

// Walks the log from entry `from` on: every close must be of a handle that
// an open or a create gave and that is still open (no double close, no
// stray handle). Returns how many operations of each kind the double
// counted for its faults, which for closes are only those of open handles.
inline std::map<FakeDos::Op, int> CheckHandles(const FakeDos& dos, std::size_t from) {
  std::map<FakeDos::Op, int> counted;
  std::set<platform::Handle> open;
  for (std::size_t i = from; i < dos.log.size(); ++i) {
    const FakeDos::Call& call = dos.log[i];
    if (call.op == FakeDos::Op::Close) {
      Require(open.erase(call.handle) == 1, "a handle closed that was not open");
    } else if ((call.op == FakeDos::Op::Open || call.op == FakeDos::Op::Create) && call.succeeded) {
      open.insert(call.handle);
    }
    ++counted[call.op];
  }
  Require(open.empty() && dos.OpenHandleCount() == 0, "a handle left open");
  return counted;
}

// One fault chosen by three bytes of the input: none when the first is 0.
struct ChosenFault {
  bool any = false;
  FakeDos::Fault fault;
};

inline ChosenFault ChooseFault(std::uint8_t which, std::uint8_t occurrence,
                               std::uint8_t parameter) {
  static constexpr FakeDos::Op kOps[] = {
      FakeDos::Op::Open, FakeDos::Op::Create, FakeDos::Op::Read,        FakeDos::Op::Write,
      FakeDos::Op::Seek, FakeDos::Op::Close,  FakeDos::Op::GetDateTime, FakeDos::Op::SetDateTime};
  if (which == 0) return {};
  const unsigned k = which - 1u;
  ChosenFault chosen;
  chosen.any = true;
  chosen.fault.op = kOps[k % 8];
  chosen.fault.kind = static_cast<FakeDos::FaultKind>((k / 8) % 3);
  chosen.fault.occurrence = 1 + occurrence % 64;
  chosen.fault.shortCount = parameter;
  chosen.fault.code = static_cast<std::uint8_t>(parameter % 16);
  return chosen;
}

// Whether the injected device error was raised between two points of the
// run, given what the double had counted at each: it meets the operation
// whose count reaches its occurrence.
inline bool DeviceErrorRaised(const ChosenFault& chosen, const std::map<FakeDos::Op, int>& before,
                              const std::map<FakeDos::Op, int>& after) {
  if (!chosen.any || chosen.fault.kind != FakeDos::FaultKind::DeviceError) return false;
  auto count = [&](const std::map<FakeDos::Op, int>& counts) {
    const auto it = counts.find(chosen.fault.op);
    return it == counts.end() ? 0 : it->second;
  };
  return count(before) < chosen.fault.occurrence && count(after) >= chosen.fault.occurrence;
}

}  // namespace briskout::fuzz
