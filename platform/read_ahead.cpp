#include "platform/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace briskout::platform {

void ReadAhead::Start(bool buffered) {
  buffered_ = buffered;
  used_ = 0;
  held_ = 0;
  end_ = 0;
}

std::uint32_t ReadAhead::Take(std::uint8_t* to, std::uint32_t count) {
  const std::uint32_t taken = std::min(count, held_ - used_);
  if (taken != 0) std::memcpy(to, bytes_.get() + used_, taken);
  used_ += taken;
  return taken;
}

// Short reads are continued: a DOS read stops short only at the end.
bool ReadAhead::ReadExactly(ByteSource& source, std::uint8_t* to, std::uint32_t count,
                            std::uint32_t& bytesRead) {
  // Bytes held and all handed out no longer lie just before the descriptor
  // once it moves on: a seek back among them must read the file again.
  if (used_ == held_) used_ = held_ = 0;
  while (bytesRead < count) {
    const std::int64_t got = source.Read(to + bytesRead, count - bytesRead);
    if (got < 0) return false;
    if (got == 0) break;  // the end of the file
    bytesRead += static_cast<std::uint32_t>(got);
    end_ += got;
  }
  return true;
}

bool ReadAhead::Read(ByteSource& source, void* buffer, std::uint32_t count,
                     std::uint32_t& bytesRead) {
  auto* to = static_cast<std::uint8_t*>(buffer);
  // Bytes held come first, whatever the size of the read.
  bytesRead = Take(to, count);
  // A large read gains nothing from a copy in between.
  if (!buffered_ || count >= kBypassBytes) return ReadExactly(source, to, count, bytesRead);
  while (bytesRead < count) {
    if (!bytes_) bytes_.reset(new (std::nothrow) std::uint8_t[kBytes]);
    if (!bytes_) return ReadExactly(source, to, count, bytesRead);
    const std::int64_t got = source.Read(bytes_.get(), kBytes);
    // What failed may lie beyond the bytes asked for; only a read of
    // exactly those may fail the call.
    if (got < 0) return ReadExactly(source, to, count, bytesRead);
    if (got == 0) break;  // the end of the file
    used_ = 0;
    held_ = static_cast<std::uint32_t>(got);
    end_ += got;
    bytesRead += Take(to + bytesRead, count - bytesRead);
  }
  return true;
}

bool ReadAhead::Seek(ByteSource& source, std::int64_t offset, SeekOrigin origin) {
  std::int64_t moved = -1;
  if (!buffered_) {
    moved = source.Seek(offset, origin);
  } else {
    // The descriptor stands at end_, after the bytes not yet handed out.
    const std::int64_t ahead = held_ - used_;
    if (origin == SeekOrigin::Current) {
      if (offset >= -static_cast<std::int64_t>(used_) && offset <= ahead) {
        used_ = static_cast<std::uint32_t>(used_ + offset);
        return true;
      }
      if (offset < std::numeric_limits<std::int64_t>::min() + ahead) {
        errno = EINVAL;  // before the start of any file
        return false;
      }
      moved = source.Seek(offset - ahead, SeekOrigin::Current);
    } else {
      const std::int64_t start = end_ - held_;
      if (offset >= start && offset <= end_) {
        used_ = static_cast<std::uint32_t>(offset - start);
        return true;
      }
      moved = source.Seek(offset, SeekOrigin::Start);
    }
  }
  if (moved < 0) return false;
  end_ = moved;
  used_ = 0;
  held_ = 0;
  return true;
}

bool ReadAhead::GiveBack(ByteSource& source) {
  const std::int64_t ahead = held_ - used_;
  if (ahead != 0) {
    const std::int64_t moved = source.Seek(-ahead, SeekOrigin::Current);
    if (moved < 0) return false;
    end_ = moved;
  }
  used_ = 0;
  held_ = 0;
  return true;
}

}  // namespace briskout::platform
