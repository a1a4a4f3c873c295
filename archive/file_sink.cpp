/*
 * Turns the outcome of each buffered write into a status: a failed call is kReadWriteError, a
 * short one kDiskFull.
 */
#include "archive/file_sink.h"

namespace briskout::archive {

StatusCode FileSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  std::uint32_t written = 0;
  if (!dos_.WriteBuffered(handle_, bytes, count, written)) return kReadWriteError;
  if (written < count) return kDiskFull;
  return kSuccess;
}

StatusCode FileSink::Flush() {
  bool full = false;
  if (!dos_.Flush(handle_, full)) return kReadWriteError;
  return full ? kDiskFull : kSuccess;
}

StatusCode FileSink::Finish(platform::DosDateTime stamp) {
  if (StatusCode status = Flush(); status != kSuccess) return status;
  // Dating follows the flush, since a later write could restamp the file.
  dos_.SetDateTime(handle_, stamp);
  dos_.Close(handle_);
  handle_ = 0;
  return kSuccess;
}

}  // namespace briskout::archive
