// The write-behind's sink for a file descriptor: each write goes straight to
// it, a call that a signal interrupted before it did anything made again.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "platform/retry_on_signal.h"
#include "platform/write_behind.h"

namespace briskout::platform {

class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  std::int64_t Write(const void* bytes, std::uint32_t count) override {
    return RetryOnSignal([&] { return write(fd_, bytes, count); });
  }

 private:
  int fd_;
};

}  // namespace briskout::platform
