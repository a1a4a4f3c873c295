// A file that can only be read forward, such as a pipe or a terminal, made to
// answer the moves of the file position that reading an archive makes: a move
// forward reads and drops the bytes in between, and a move back is possible
// over the bytes read last, which are kept, so that nothing is sought back to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace briskout::platform {

class ForwardStream {
 public:
  // How far back a move may go: more than any header or block read takes
  // beyond the end of what its reader needs.
  static constexpr std::size_t kKeptBytes = 64 * 1024;
  // What one host read asks for: headers and blocks are far smaller, so
  // most reads cost no system call.
  static constexpr std::size_t kFillBytes = 16 * 1024;

  explicit ForwardStream(int fd) : fd_(fd) {}

  // Reads up to `count` bytes from the position; fewer only at the end of
  // the stream. False, with errno set, when the host read fails.
  bool Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead);
  // Moves the position. A move back beyond the kept bytes fails with errno
  // ESPIPE; a move beyond the end of the stream succeeds, and reads there
  // give nothing, as in a file.
  bool MoveTo(std::uint64_t position);
  std::uint64_t Position() const { return position_; }

 private:
  // Where the bytes read from the host so far end.
  std::uint64_t ReadEnd() const { return keptStart_ + kept_.size(); }
  // One host read of what is there, up to kFillBytes, appended to what is
  // kept; false, with errno, when it fails.
  bool Fill();
  void Keep(const std::uint8_t* bytes, std::size_t count);

  int fd_;
  // The bytes from keptStart_ up to ReadEnd(): at least kKeptBytes before
  // the position, and what a fill read beyond it.
  std::vector<std::uint8_t> kept_;
  std::uint64_t keptStart_ = 0;
  std::uint64_t position_ = 0;
  bool ended_ = false;  // the host has said end of file
};

}  // namespace briskout::platform
