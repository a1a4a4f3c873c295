/*
 * Copies in up to two stages that share one running tally: a loop of kernel copies, then a loop of
 * reads and writes for what is left. Both work at the descriptors' own positions, so the second
 * resumes where the first stopped.
 */
#include "platform/bulk_copy.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/retry_on_signal.h"

namespace briskout::platform {

namespace {

constexpr off_t kPageBytes = 4096;

// The call cannot serve this pair of files at all; another way may.
bool CannotServe(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF || error == ESPIPE;
}

// Returns the bytes copied, 0 at the end of `in`, -1 when nothing could be.
std::int64_t CopyInKernel(int in, int out, std::uint32_t count) {
  const auto copied =
      RetryOnSignal([&] { return copy_file_range(in, nullptr, out, nullptr, count, 0); });
  // An error outside the CannotServe list, such as a full disk, skips sendfile and comes back as
  // -1.
  if (copied >= 0 || !CannotServe(errno)) return copied;
  return RetryOnSignal([&] { return sendfile(out, in, nullptr, count); });
}

bool LieAlike(int in, int out) {
  const off_t from = lseek(in, 0, SEEK_CUR);
  const off_t to = lseek(out, 0, SEEK_CUR);
  // Positions 8292 and 100 differ by 8192, so they lie alike; 100 and 0 do not. A pipe has no
  // position and counts as not alike.
  return from >= 0 && to >= 0 && (from - to) % kPageBytes == 0;
}

}  // namespace

BulkMoved MoveInBulk(int in, int out, std::uint32_t count, std::uint8_t* buffer,
                     std::uint32_t bufferBytes) {
  BulkMoved moved;
  if (bufferBytes == 0 || LieAlike(in, out)) {
    while (moved.written < count) {
      const std::int64_t copied = CopyInKernel(in, out, count - moved.written);
      if (copied == 0) return moved;  // the end of `in`
      if (copied < 0) break;
      moved.read += static_cast<std::uint32_t>(copied);
      moved.written += static_cast<std::uint32_t>(copied);
    }
    // After a failed kernel call, a caller with a buffer goes on below with the remainder.
    if (moved.written == count || bufferBytes == 0) return moved;
  }
  while (moved.written < count) {
    const std::uint32_t want = std::min(bufferBytes, count - moved.written);
    const auto got = RetryOnSignal([&] { return read(in, buffer, want); });
    if (got <= 0) break;
    const auto arrived = static_cast<std::uint32_t>(got);
    moved.read += arrived;
    std::uint32_t put = 0;
    while (put < arrived) {
      const auto wrote = RetryOnSignal([&] { return write(out, buffer + put, arrived - put); });
      if (wrote <= 0) break;
      put += static_cast<std::uint32_t>(wrote);
    }
    // If 4096 bytes arrive and only 1000 go out, read exceeds written by 3096, and `in` already
    // stands past those bytes.
    moved.written += put;
    if (put < arrived || arrived < want) break;
  }
  return moved;
}

}  // namespace briskout::platform
