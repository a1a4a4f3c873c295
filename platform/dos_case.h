// Upper case as DOS has it: only the letters a-z, never a byte above 127.
// Every path that upper-cases a name or a file specification takes it
// from here, so that the rule is the same for all of them.
#pragma once

#include <string>
#include <string_view>

namespace briskout::platform {

constexpr char FoldDosCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void UpperCaseInPlace(std::string& text) {
  for (char& c : text) c = FoldDosCase(c);
}

inline std::string DosUpperCase(std::string_view text) {
  std::string upper(text);
  UpperCaseInPlace(upper);
  return upper;
}

}  // namespace briskout::platform
