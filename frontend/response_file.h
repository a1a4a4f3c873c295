// The response file of /L, read line by line through the platform's file
// services.
//
// A line ends at a CR; an LF right after the CR belongs to that line end,
// an LF anywhere else is an ordinary character. The file ends at its last
// byte or at its first Ctrl-Z, and a failed read counts as the end too: the
// text read before it is the last line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace briskout::frontend {

// The longest line kept, as long as the longest text of the program's: the
// rest of a longer line, up to its line end, is read and dropped, so that
// no line can take more memory than that.
inline constexpr std::size_t kLongestResponseLine = 32'767;

class ResponseFile {
 public:
  // Reads from a file that is already open; closing it stays with the caller.
  ResponseFile(platform::Dos& dos, platform::Handle handle) : dos_(dos), handle_(handle) {}

  // True when no line is left: no byte, a Ctrl-Z next, or a failed read.
  // Tested before every line, so a line end after the last line adds no
  // empty line.
  bool AtEnd();

  // The next line, without its line end and untrimmed, cut to
  // kLongestResponseLine bytes. Only called when AtEnd() is false.
  std::string NextLine();

 private:
  // The byte at the read position, reading a new chunk when the last one is
  // used up. False once the file has ended.
  bool Peek(char& byte);

  platform::Dos& dos_;
  platform::Handle handle_;
  std::array<char, 128> chunk_{};
  std::uint32_t chunkLength_ = 0;
  std::uint32_t position_ = 0;
  bool ended_ = false;
};

}  // namespace briskout::frontend
