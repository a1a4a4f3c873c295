// The read-ahead under a file opened for reading. The archive is read in
// hundreds of small pieces per member (headers of 26 bytes, LZW blocks of
// 288 to 416 bytes), each of which would otherwise be a system call; the
// read-ahead fetches 64 KiB at a time and serves them from there.
//
// It is invisible to its caller: every read gives the bytes it would have
// given without it, and fails only when reading exactly the bytes asked
// for fails. Reads of kBypassBytes or more go straight to the file, and a
// seek that lands inside the bytes held costs no system call.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dos.h"

namespace briskout::platform {

// What the read-ahead reads from: a descriptor, or a test's double. Each
// call is one system call's worth, with its outcome and errno.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // As read(2): the bytes read, 0 at the end of the file, -1 on failure.
  virtual std::int64_t Read(void* buffer, std::uint32_t count) = 0;
  // As lseek(2): the new offset, or -1 on failure with the offset unchanged.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
};

class ReadAhead {
 public:
  static constexpr std::uint32_t kBytes = 64 * 1024;
  static constexpr std::uint32_t kBypassBytes = 8 * 1024;

  // A file just opened, at offset 0; `buffered` false reads straight
  // through (a pipe or a device, which cannot move back).
  void Start(bool buffered);

  // Reads up to `count` bytes: every byte up to the end of the file, as a
  // DOS read does. On failure returns false with errno set.
  bool Read(ByteSource& source, void* buffer, std::uint32_t count, std::uint32_t& bytesRead);
  // Moves the position. On failure returns false with errno set; the
  // position and the bytes held are as they were.
  bool Seek(ByteSource& source, std::int64_t offset, SeekOrigin origin);

  // For a reader that reads the descriptor itself: gives back the bytes held
  // but not yet handed out, moving the descriptor back to where the
  // position stands. On failure returns false with errno set, and nothing
  // has changed.
  bool GiveBack(ByteSource& source);
  // That reader has moved the descriptor on by `count` bytes.
  void Passed(std::uint32_t count) { end_ += count; }

 private:
  // Reads straight into the caller's buffer until `count` bytes or the end.
  bool ReadExactly(ByteSource& source, std::uint8_t* to, std::uint32_t count,
                   std::uint32_t& bytesRead);
  // Hands out bytes held, as many as there are up to `count`.
  std::uint32_t Take(std::uint8_t* to, std::uint32_t count);

  bool buffered_ = false;
  std::unique_ptr<std::uint8_t[]> bytes_;  // allocated at the first small read
  std::uint32_t used_ = 0;                 // bytes held and already handed out
  std::uint32_t held_ = 0;                 // bytes held
  std::int64_t end_ = 0;                   // the file offset just after the bytes held
};

}  // namespace briskout::platform
