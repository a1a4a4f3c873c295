#include "frontend/response_file.h"

namespace briskout::frontend {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';

}  // namespace

bool ResponseFile::Peek(char& byte) {
  if (ended_) return false;
  if (position_ == chunkLength_) {
    std::uint32_t got = 0;
    // A failed read ends the file as an exhausted one does.
    if (!dos_.Read(handle_, chunk_.data(), static_cast<std::uint32_t>(chunk_.size()), got) ||
        got == 0) {
      ended_ = true;
      return false;
    }
    chunkLength_ = got;
    position_ = 0;
  }
  byte = chunk_[position_];
  // Whatever follows the first Ctrl-Z is not part of the file.
  if (byte == kCtrlZ) {
    ended_ = true;
    return false;
  }
  return true;
}

bool ResponseFile::AtEnd() {
  char byte;
  return !Peek(byte);
}

std::string ResponseFile::NextLine() {
  std::string line;
  char byte;
  while (Peek(byte)) {
    ++position_;
    if (byte == kCr) {
      if (Peek(byte) && byte == kLf) ++position_;
      break;
    }
    if (line.size() < kLongestResponseLine) line += byte;
  }
  return line;
}

}  // namespace briskout::frontend
