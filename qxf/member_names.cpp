#include "qxf/member_names.h"

#include "archive/selection.h"
#include "qxf/code_page_437.h"

namespace briskout::qxf {

namespace {

// A letter of code page 437 in lower case: A to Z, and the capitals with
// accents that have their small letter in the code page.
char LowerCp437(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  switch (static_cast<unsigned char>(c)) {
    case 0x80: return '\x87';  // Ç ç
    case 0x8E: return '\x84';  // Ä ä
    case 0x8F: return '\x86';  // Å å
    case 0x90: return '\x82';  // É é
    case 0x92: return '\x91';  // Æ æ
    case 0x99: return '\x94';  // Ö ö
    case 0x9A: return '\x81';  // Ü ü
    case 0xA5: return '\xA4';  // Ñ ñ
    default: return c;
  }
}

}  // namespace

std::string FileName(std::string_view stored, bool lowercase) {
  if (!lowercase) return NameToUtf8(stored);
  std::string lower(stored);
  for (char& c : lower) c = LowerCp437(c);
  return NameToUtf8(lower);
}

// The library's rule for a stored name: no "/", "\" or ":" (so no drive
// letter), and neither "", "." nor "..".
bool IsSafeName(std::string_view stored) { return archive::IsPlainFileName(stored); }

}  // namespace briskout::qxf
