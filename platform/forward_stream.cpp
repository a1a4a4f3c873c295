#include "platform/forward_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/retry_on_signal.h"

namespace briskout::platform {

void ForwardStream::Keep(const std::uint8_t* bytes, std::size_t count) {
  kept_.insert(kept_.end(), bytes, bytes + count);
  // A fill runs ahead of the position by at most kFillBytes, so that much
  // more is kept. Dropping only once twice the window is held keeps the
  // copying linear.
  if (kept_.size() > 2 * (kKeptBytes + kFillBytes)) {
    const std::size_t drop = kept_.size() - (kKeptBytes + kFillBytes);
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    keptStart_ += drop;
  }
}

bool ForwardStream::Fill() {
  std::uint8_t chunk[kFillBytes];
  const auto got = RetryOnSignal([&] { return read(fd_, chunk, sizeof chunk); });
  if (got < 0) return false;
  if (got == 0) ended_ = true;
  Keep(chunk, static_cast<std::size_t>(got));
  return true;
}

bool ForwardStream::Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
  bytesRead = 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (bytesRead < count) {
    if (position_ < ReadEnd()) {
      // The window always holds the bytes from the position on.
      const auto from = static_cast<std::size_t>(position_ - keptStart_);
      const auto n =
          static_cast<std::uint32_t>(std::min<std::size_t>(count - bytesRead, kept_.size() - from));
      std::memcpy(bytes + bytesRead, kept_.data() + from, n);
      bytesRead += n;
      position_ += n;
    } else if (ended_ || position_ > ReadEnd()) {
      break;  // at or beyond the end of the stream
    } else if (!Fill()) {
      return false;
    }
  }
  return true;
}

bool ForwardStream::MoveTo(std::uint64_t position) {
  if (position < keptStart_) {
    errno = ESPIPE;
    return false;
  }
  while (ReadEnd() < position && !ended_) {
    if (!Fill()) return false;
  }
  position_ = position;
  return true;
}

}  // namespace briskout::platform
