// Host calls that a signal can interrupt before they have done anything.
#pragma once

#include <cerrno>

namespace briskout::platform {

// Repeats `call` while it fails with EINTR: the interrupted call did nothing,
// so doing it again is what the caller asked for.
template <typename Call>
auto RetryOnSignal(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

}  // namespace briskout::platform
