// The write-behind under a file created for writing. An extraction writes a
// member in pieces of a few KiB (an LZW member each time its output buffer
// fills, a stored one in chunks of 40,000 bytes); each would be a system
// call of its own that ends inside a page. The write-behind gathers them
// and writes kBytes at a time, whole pages of a file that starts empty.
//
// It never hides a failure: the write of held bytes that fails is reported
// by the call that made it (as its own failure, or on a full disk as its
// own short count), and the bytes still held then are dropped, so that the
// file holds what writing each piece at once would have left there.
#pragma once

#include <cstdint>
#include <memory>

namespace briskout::platform {

// What the write-behind writes to: a descriptor, or a test's double. Each
// call is one system call's worth, with its outcome and errno.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // As write(2): the bytes written, or -1 on failure.
  virtual std::int64_t Write(const void* bytes, std::uint32_t count) = 0;
};

class WriteBehind {
 public:
  static constexpr std::uint32_t kBytes = 128 * 1024;

  // A file just opened, at offset 0; `gathered` false writes straight
  // through.
  void Start(bool gathered);

  // Takes `count` bytes, holding them or writing them out with those held
  // before them. `bytesWritten` is `count`, or fewer when the disk filled
  // on the way. On failure returns false with errno set.
  bool Write(ByteSink& sink, const void* bytes, std::uint32_t count, std::uint32_t& bytesWritten);
  // Writes out every byte held: `full` when the disk filled first. On
  // failure returns false with errno set. Nothing is held afterwards.
  bool Flush(ByteSink& sink, bool& full);
  bool Holding() const { return held_ != 0; }

 private:
  // Writes `count` bytes as they are, continuing short writes; `put` is
  // short when the disk filled.
  static bool WriteOut(ByteSink& sink, const std::uint8_t* bytes, std::uint32_t count,
                       std::uint32_t& put);

  bool gathered_ = false;
  std::unique_ptr<std::uint8_t[]> bytes_;  // allocated at the first write held
  std::uint32_t held_ = 0;
};

}  // namespace briskout::platform
