#include "platform/forward_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/retry_on_signal.h"

namespace briskout::platform {

void ForwardStream::Keep(const std::uint8_t* bytes, std::size_t count) {
  if (count >= kKeptBytes) {
    keptStart_ += kept_.size() + count - kKeptBytes;
    kept_.assign(bytes + count - kKeptBytes, bytes + count);
    return;
  }
  kept_.insert(kept_.end(), bytes, bytes + count);
  // Dropping only once twice the window is held keeps the copying linear.
  if (kept_.size() > 2 * kKeptBytes) {
    const std::size_t drop = kept_.size() - kKeptBytes;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    keptStart_ += drop;
  }
}

bool ForwardStream::ReadHost(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) {
  got = 0;
  while (got < count && !ended_) {
    const auto n = RetryOnSignal([&] { return read(fd_, buffer + got, count - got); });
    if (n < 0) return false;
    if (n == 0) {
      ended_ = true;
      break;
    }
    got += static_cast<std::uint32_t>(n);
  }
  Keep(buffer, got);
  return true;
}

bool ForwardStream::Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
  bytesRead = 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // First what is kept from an earlier read, then the host.
  if (position_ < ReadEnd()) {
    const auto from = static_cast<std::size_t>(position_ - keptStart_);
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, kept_.size() - from));
    std::memcpy(bytes, kept_.data() + from, n);
    bytesRead = n;
    position_ += n;
  }
  // Beyond the end of the stream a read gives nothing.
  if (bytesRead == count || position_ > ReadEnd()) return true;
  std::uint32_t got = 0;
  const bool ok = ReadHost(bytes + bytesRead, count - bytesRead, got);
  bytesRead += got;
  position_ += got;
  return ok;
}

bool ForwardStream::MoveTo(std::uint64_t position) {
  if (position < keptStart_) {
    errno = ESPIPE;
    return false;
  }
  std::uint8_t dropped[4096];
  while (ReadEnd() < position && !ended_) {
    const auto want =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof dropped, position - ReadEnd()));
    std::uint32_t got = 0;
    if (!ReadHost(dropped, want, got)) return false;
  }
  position_ = position;
  return true;
}

}  // namespace briskout::platform
