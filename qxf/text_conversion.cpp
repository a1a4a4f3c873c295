#include "qxf/text_conversion.h"

#include "qxf/code_page_437.h"

namespace briskout::qxf {

namespace {

constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kEscape = 0x1B;

// Bytes that a DOS text file holds besides printable characters: tab, line
// and page breaks, and the escape that starts the ANSI colour sequences of
// text screens. A Ctrl-Z is text only as the last byte; it is counted there.
bool IsTextControl(std::uint8_t byte) {
  return byte == kTab || byte == kLf || byte == kFormFeed || byte == kCr || byte == kEscape;
}

// Printable in code page 437: the ASCII characters from the blank to "~",
// and every byte from 128 on (each has a character).
bool IsPrintable(std::uint8_t byte) { return (byte >= 0x20 && byte < 0x7F) || byte >= 0x80; }

// "Nearly all": at most one byte in 100 may be some other control (a bell,
// a backspace for overstriking, a Ctrl-Z inside the text). Real DOS text
// has next to none of them, while binary data has about one byte in ten
// (27 of the 256 byte values), so the bound leaves a wide margin on both
// sides. It is no use against binary data without 0 bytes made only of
// printable bytes, and nothing short of knowing the format would be.
constexpr std::uint64_t kUnprintableBytesPerHundred = 1;

}  // namespace

void TextDetector::Feed(std::span<const std::uint8_t> chunk) {
  for (const std::uint8_t byte : chunk) {
    // A Ctrl-Z followed by more data is not the closing one.
    if (endsInCtrlZ_) ++unprintable_;
    endsInCtrlZ_ = byte == kCtrlZ;
    if (byte == 0) {
      sawZero_ = true;
    } else if (!IsPrintable(byte) && !IsTextControl(byte) && byte != kCtrlZ) {
      ++unprintable_;
    }
  }
  total_ += chunk.size();
}

bool TextDetector::IsText() const {
  // An empty member has nothing to convert.
  return total_ > 0 && !sawZero_ && unprintable_ * 100 <= total_ * kUnprintableBytesPerHundred;
}

void TextConverter::Convert(std::span<const std::uint8_t> chunk, std::string& out) {
  out.reserve(out.size() + chunk.size() + chunk.size() / 2);
  for (const std::uint8_t byte : chunk) {
    if (heldCtrlZ_) {
      // Data follows, so that Ctrl-Z was not the last byte.
      AppendUtf8(Cp437ToUnicode(kCtrlZ), out);
      heldCtrlZ_ = false;
    }
    if (heldCr_) {
      heldCr_ = false;
      if (byte == kLf) {
        out += '\n';
        continue;
      }
      out += '\r';
    }
    if (byte == kCr) {
      heldCr_ = true;
    } else if (byte == kCtrlZ) {
      heldCtrlZ_ = true;
    } else {
      AppendUtf8(Cp437ToUnicode(byte), out);
    }
  }
}

void TextConverter::Finish(std::string& out) {
  if (heldCr_) out += '\r';
  heldCr_ = false;
  heldCtrlZ_ = false;
}

}  // namespace briskout::qxf
