// Which host errors are device errors, and the DOS critical-error code that
// each one is reported as.
#pragma once

#include <cstdint>
#include <optional>

namespace briskout::platform {

// What the failed operation was doing with the device: a medium error is a
// read fault on the way in and a write fault on the way out.
enum class Transfer { Reading, Writing };

// The DOS critical-error code of a host errno, or nothing when the error is
// not a device error (a missing file, a full disk, a bad handle, ...).
std::optional<std::uint8_t> CriticalErrorCode(int error, Transfer transfer);

}  // namespace briskout::platform
