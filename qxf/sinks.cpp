#include "qxf/sinks.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace briskout::qxf {

using archive::kSuccess;
using archive::StatusCode;

StatusCode StandardOutputSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  return dos_.WriteStandardOutput(text) ? kSuccess : archive::kReadWriteError;
}

StatusCode StagedSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  if (file_.Write(bytes, count, error_)) return kSuccess;
  return platform::IsDiskFull(error_) ? archive::kDiskFull : archive::kReadWriteError;
}

StatusCode StagedSink::Finish(platform::DosDateTime stamp) {
  return file_.SetDate(stamp, error_) ? kSuccess : archive::kReadWriteError;
}

StatusCode HashSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  if (hashing_) {
    for (std::uint32_t i = 0; i < count; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001b3u;
  }
  const StatusCode status = inner_.Write(bytes, count);
  if (status == kSuccess) bytes_ += count;
  return status;
}

StatusCode TextSink::Pass(const std::string& bytes) {
  if (bytes.empty()) return kSuccess;
  return inner_.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()));
}

StatusCode TextSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  if (binary_) return inner_.Write(bytes, count);
  const std::span<const std::uint8_t> chunk(bytes, count);
  held_.append(reinterpret_cast<const char*>(bytes), count);
  if (std::find(chunk.begin(), chunk.end(), 0) == chunk.end()) {
    detector_.Feed(chunk);
    return kSuccess;
  }
  binary_ = true;
  const StatusCode status = Pass(held_);
  held_.clear();
  held_.shrink_to_fit();
  return status;
}

StatusCode TextSink::Finish(platform::DosDateTime stamp) {
  if (!binary_ && detector_.IsText()) {
    std::string text;
    TextConverter converter;
    converter.Convert(std::span(reinterpret_cast<const std::uint8_t*>(held_.data()), held_.size()),
                      text);
    converter.Finish(text);
    held_.swap(text);
    converted_ = true;
  }
  if (StatusCode status = Pass(held_); status != kSuccess) return status;
  return inner_.Finish(stamp);
}

StatusCode WatchSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  const StatusCode status = inner_.Write(bytes, count);
  if (status != kSuccess) {
    writeFailed_ = true;
    return status;
  }
  written_ += count;
  if (onProgress_) onProgress_(written_);
  return kSuccess;
}

StatusCode WatchSink::Finish(platform::DosDateTime stamp) {
  const StatusCode status = inner_.Finish(stamp);
  if (status != kSuccess) writeFailed_ = true;
  return status;
}

StatusCode WatchSink::Flush() {
  const StatusCode status = inner_.Flush();
  if (status != kSuccess) writeFailed_ = true;
  return status;
}

}  // namespace briskout::qxf
