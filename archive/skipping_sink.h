// A sink that passes on all but the first bytes it is given: for a member
// decoded once more from its start, whose first bytes have gone out
// already. Finishing and flushing go to the sink it wraps.
#pragma once

#include <algorithm>
#include <cstdint>

#include "archive/output_sink.h"
#include "archive/status.h"

namespace briskout::archive {

class SkippingSink : public OutputSink {
 public:
  SkippingSink(OutputSink& inner, std::uint64_t skip) : inner_(inner), skip_(skip) {}
  StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    const auto skipped = static_cast<std::uint32_t>(std::min<std::uint64_t>(skip_, count));
    skip_ -= skipped;
    return skipped == count ? kSuccess : inner_.Write(bytes + skipped, count - skipped);
  }
  StatusCode Finish(platform::DosDateTime stamp) override { return inner_.Finish(stamp); }
  StatusCode Flush() override { return inner_.Flush(); }

 private:
  OutputSink& inner_;
  std::uint64_t skip_;
};

}  // namespace briskout::archive
