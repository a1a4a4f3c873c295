#include "qxf/code_page_437.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace briskout::qxf {

namespace {

// Every byte's character. The lower half is ASCII, control characters
// included: in a name or a text file they are the controls, not the
// little pictures the screen showed for some of them.
constexpr std::array<char16_t, 256> kCp437 = [] {
  std::array<char16_t, 256> table{};
  for (unsigned i = 0; i < 128; ++i) table[i] = static_cast<char16_t>(i);
  constexpr char16_t kUpper[128] = {
      // 0x80: accented letters and currency signs
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
      // 0xA0: more letters, punctuation, fractions
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
      // 0xB0: shades and box drawing
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
      // 0xE0: Greek letters and mathematical signs
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
  };
  for (unsigned i = 0; i < 128; ++i) table[128 + i] = kUpper[i];
  return table;
}();

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

char32_t Cp437ToUnicode(unsigned char byte) { return kCp437[byte]; }

void AppendUtf8(char32_t character, std::string& out) {
  const auto c = static_cast<std::uint32_t>(character);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string NameToUtf8(std::string_view storedName) {
  // ASCII is its own UTF-8.
  if (std::all_of(storedName.begin(), storedName.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(storedName);
  }
  std::string out;
  out.reserve(storedName.size());
  for (const char raw : storedName)
    AppendUtf8(Cp437ToUnicode(static_cast<unsigned char>(raw)), out);
  return out;
}

std::string DisplayName(std::string_view storedName) {
  return EscapeControls(NameToUtf8(storedName));
}

std::string DisplayText(std::string_view storedText) {
  return EscapeControls(NameToUtf8(storedText), false);
}

namespace {

void AppendEscaped(unsigned char byte, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text`, 0
// when there is none (a stray byte, an overlong form, a surrogate, beyond
// U+10FFFF, or cut short).
std::size_t SequenceLength(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  char32_t character = 0;
  if (first < 0x80) return 1;
  if ((first & 0xE0) == 0xC0) {
    length = 2, least = 0x80, character = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, least = 0x800, character = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, character = first & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(next)) return 0;
    character = (character << 6) | (next & 0x3F);
  }
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// U+0080 to U+009F: the C1 controls, which a terminal obeys as it does ESC.
bool IsC1Control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string EscapeControls(std::string_view text, bool escapeBackslash) {
  // Most text is printable ASCII, which stays as it is.
  if (std::all_of(text.begin(), text.end(), [escapeBackslash](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && !(byte == '\\' && escapeBackslash);
      })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    const std::size_t length = SequenceLength(text);
    if (length == 0) {
      AppendEscaped(byte, out);
      text.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = text.substr(0, length);
    if (length == 1 && IsControl(byte)) {
      AppendEscaped(byte, out);
    } else if (length == 1 && byte == '\\' && escapeBackslash) {
      out += "\\\\";
    } else if (IsC1Control(sequence)) {
      for (const char raw : sequence) AppendEscaped(static_cast<unsigned char>(raw), out);
    } else {
      out += sequence;
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace briskout::qxf
