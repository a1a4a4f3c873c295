#include "archive/file_sink.h"

namespace briskout::archive {

StatusCode FileSink::Write(const std::uint8_t* bytes, std::uint32_t count) {
  std::uint32_t written = 0;
  if (!dos_.Write(handle_, bytes, count, written)) return kReadWriteError;
  if (written < count) return kDiskFull;
  return kSuccess;
}

StatusCode FileSink::Finish(platform::DosDateTime stamp) {
  dos_.SetDateTime(handle_, stamp);
  dos_.Close(handle_);
  handle_ = 0;
  return kSuccess;
}

}  // namespace briskout::archive
