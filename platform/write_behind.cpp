#include "platform/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/target_files.h"

namespace briskout::platform {

void WriteBehind::Start(bool gathered) {
  gathered_ = gathered;
  held_ = 0;
}

// A full disk is no failure: the write comes back short, as on DOS.
bool WriteBehind::WriteOut(ByteSink& sink, const std::uint8_t* bytes, std::uint32_t count,
                           std::uint32_t& put) {
  put = 0;
  while (put < count) {
    const std::int64_t done = sink.Write(bytes + put, count - put);
    if (done < 0 && !IsDiskFull(errno)) return false;
    if (done <= 0) break;
    put += static_cast<std::uint32_t>(done);
  }
  return true;
}

bool WriteBehind::Write(ByteSink& sink, const void* bytes, std::uint32_t count,
                        std::uint32_t& bytesWritten) {
  bytesWritten = 0;
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  if (gathered_ && !bytes_) bytes_.reset(new (std::nothrow) std::uint8_t[kBytes]);
  if (!gathered_ || !bytes_) return WriteOut(sink, from, count, bytesWritten);
  std::uint32_t left = count;
  while (left != 0) {
    // Whole buffers' worth go straight to the file: nothing is gained by a
    // copy, and the file's writes stay on whole pages.
    if (held_ == 0 && left >= kBytes) {
      const std::uint32_t whole = left - left % kBytes;
      std::uint32_t put = 0;
      if (!WriteOut(sink, from, whole, put)) return false;
      bytesWritten += put;
      if (put < whole) return true;
      from += whole;
      left -= whole;
      continue;
    }
    const std::uint32_t taken = std::min(left, kBytes - held_);
    std::memcpy(bytes_.get() + held_, from, taken);
    held_ += taken;
    from += taken;
    left -= taken;
    bytesWritten += taken;
    if (held_ < kBytes) break;
    // The buffer goes out whole. On a full disk only the bytes of this call
    // that reached the file count as written; those before them were
    // counted by their own calls.
    held_ = 0;
    std::uint32_t put = 0;
    if (!WriteOut(sink, bytes_.get(), kBytes, put)) return false;
    if (put < kBytes) {
      const std::uint32_t before = kBytes - taken;  // held from earlier calls
      bytesWritten -= taken - (put > before ? put - before : 0);
      return true;
    }
  }
  return true;
}

bool WriteBehind::Flush(ByteSink& sink, bool& full) {
  full = false;
  const std::uint32_t held = held_;
  held_ = 0;
  if (held == 0) return true;
  std::uint32_t put = 0;
  if (!WriteOut(sink, bytes_.get(), held, put)) return false;
  full = put < held;
  return true;
}

}  // namespace briskout::platform
