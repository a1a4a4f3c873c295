// The text conversion of -a: a DOS text member becomes a Linux text file.
//
//   TextDetector   fed the member's data chunk by chunk; IsText() then
//                  says whether the member is text: not empty, no 0 byte,
//                  and nearly all of it printable in code page 437 (the
//                  bound is in text_conversion.cpp, with its reasons). -a
//                  feeds it the member's first 64 KiB, or all of a shorter
//                  one (TextSink, sinks.h), so that memory stays bounded.
//   TextConverter  turns the data of a text member, chunk by chunk, into
//                  UTF-8 with LF line ends: CR LF becomes LF, a Ctrl-Z that
//                  is the member's last byte is dropped, and every byte
//                  becomes its code page 437 character (box drawing and
//                  all). A CR or a Ctrl-Z at the end of a chunk is held
//                  back until the next chunk shows what follows it, so the
//                  chunks may be cut anywhere; Finish() after the last one.
//                  A lone CR, and a Ctrl-Z with data after it, are kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace briskout::qxf {

class TextDetector {
 public:
  void Feed(std::span<const std::uint8_t> chunk);
  bool IsText() const;

 private:
  std::uint64_t total_ = 0;
  std::uint64_t unprintable_ = 0;  // control bytes that text does not use
  bool sawZero_ = false;
  bool endsInCtrlZ_ = false;  // the last byte fed so far is a Ctrl-Z
};

class TextConverter {
 public:
  // Appends the converted form of the next chunk to `out`.
  void Convert(std::span<const std::uint8_t> chunk, std::string& out);
  // Appends what is still held back at the end of the member (a CR); a
  // held Ctrl-Z was the last byte and is dropped.
  void Finish(std::string& out);

 private:
  bool heldCr_ = false;
  bool heldCtrlZ_ = false;
};

}  // namespace briskout::qxf
