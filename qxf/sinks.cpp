/*
 * Member bytes run through a chain of sinks, each wrapping the next and ending at standard output
 * or a staged file. Write carries bytes along the chain and hands a failure back up it, and Finish
 * closes the member with its date. Where File gives a handle, bytes may be put into the file
 * without passing Write, and Copied then tells the sinks about them. Conversion, hashing and
 * progress each depend on seeing the bytes themselves.
 */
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

StagedSink::StagedSink(platform::StagedFile& file, platform::HostDos* dos)
    : file_(file), dos_(dos) {
  if (dos_ == nullptr) return;
  // Without a handle, File gives 0 and the bytes come through Write instead.
  if (!dos_->Borrow(file_.CopyTarget(), handle_)) handle_ = 0;
  // A write error from before is none of this file's.
  dos_->TakeWriteError();
}

StagedSink::~StagedSink() {
  if (handle_ != 0) dos_->Release(handle_);
}

StatusCode StagedSink::Failure() const {
  return platform::IsDiskFull(error_) ? archive::kDiskFull : archive::kReadWriteError;
}

StatusCode StagedSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  if (file_.Write(bytes, count, error_)) return kSuccess;
  return Failure();
}

// Only a file with nothing held back for it can take bytes past Write.
platform::Handle StagedSink::File() const { return file_.CopyTarget() >= 0 ? handle_ : 0; }

// The platform kept the errno of a write into the file that failed or came
// short; the count of good bytes follows the file.
StatusCode StagedSink::Copied(std::uint32_t) {
  file_.CountFromFile();
  // The error is taken after the copy and replaces error_, so a 0 here means success and Failure
  // can tell a full disk from other errors.
  if (dos_ != nullptr) error_ = dos_->TakeWriteError();
  return error_ != 0 ? Failure() : kSuccess;
}

StatusCode StagedSink::Finish(platform::DosDateTime stamp) {
  return file_.SetDate(stamp, error_) ? kSuccess : archive::kReadWriteError;
}

StatusCode HashSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  if (hashing_) {
    // Summed before the write is tried, so the hash covers the bytes of a failed write too, while
    // bytes_ counts only what inner_ accepted.
    for (std::uint32_t i = 0; i < count; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001b3u;
  }
  const StatusCode status = inner_.Write(bytes, count);
  if (status == kSuccess) bytes_ += count;
  return status;
}

// Copied bytes are counted but not summed; File offers no handle while hashing, so none should
// bypass the sum.
StatusCode HashSink::Copied(std::uint32_t bytes) {
  const StatusCode status = inner_.Copied(bytes);
  if (status == kSuccess) bytes_ += bytes;
  return status;
}

StatusCode TextSink::Pass(const std::string& bytes) {
  if (bytes.empty()) return kSuccess;
  return inner_.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()));
}

StatusCode TextSink::Convert(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  converter_.Convert(std::span(bytes, count), text);
  return Pass(text);
}

StatusCode TextSink::Decide(bool binary) {
  // Set before anything is passed on, so the prefix is sent only once even if that write fails.
  decided_ = true;
  binary_ = binary || !detector_.IsText();
  converted_ = !binary_;
  std::string held;
  held.swap(held_);
  if (binary_) return Pass(held);
  return Convert(reinterpret_cast<const std::uint8_t*>(held.data()), held.size());
}

StatusCode TextSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  while (!decided_ && count > 0) {
    // With 60,000 bytes held and 10,000 arriving, 5,536 fill the prefix and force the decision,
    // and the other 4,464 go on below. The room is never 0 here, as a full prefix has been
    // decided.
    const std::size_t take = std::min<std::size_t>(count, kTextPrefixBytes - held_.size());
    const std::span<const std::uint8_t> chunk(bytes, take);
    held_.append(reinterpret_cast<const char*>(bytes), take);
    detector_.Feed(chunk);
    bytes += take;
    count -= static_cast<std::uint32_t>(take);
    const bool zero = std::find(chunk.begin(), chunk.end(), 0) != chunk.end();
    // The chunk with the 0 byte is already in held_, so Decide sends it on along with what came
    // before.
    if (zero || held_.size() == kTextPrefixBytes) {
      if (const StatusCode status = Decide(zero); status != kSuccess) return status;
    }
  }
  if (count == 0) return kSuccess;
  if (binary_) return inner_.Write(bytes, count);
  return Convert(bytes, count);
}

StatusCode TextSink::Finish(platform::DosDateTime stamp) {
  // A member shorter than the prefix, or an empty one, is decided here from all its bytes.
  if (!decided_) {
    if (const StatusCode status = Decide(false); status != kSuccess) return status;
  }
  if (!binary_) {
    std::string text;
    // What the converter still has to give must be written before the inner sink finishes the
    // member.
    converter_.Finish(text);
    if (const StatusCode status = Pass(text); status != kSuccess) return status;
  }
  return inner_.Finish(stamp);
}

StatusCode WatchSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  const StatusCode status = inner_.Write(bytes, count);
  if (status != kSuccess) {
    // Never reset, so the caller can tell a failure to write from a failure to decode after the
    // walk has returned.
    writeFailed_ = true;
    return status;
  }
  written_ += count;
  if (onProgress_) onProgress_(written_);
  return kSuccess;
}

StatusCode WatchSink::Copied(std::uint32_t bytes) {
  const StatusCode status = inner_.Copied(bytes);
  // No progress call is needed: with onProgress_ set, File gives no handle to copy through.
  written_ += bytes;
  if (status != kSuccess) writeFailed_ = true;
  return status;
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
