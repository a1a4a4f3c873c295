#include "archive/selection.h"

#include <algorithm>

namespace briskout::archive {

std::size_t FindNamePosition(std::string_view spec) {
  const std::size_t separator = spec.find_last_of("\\:");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

void FixPattern(std::string_view namePart, ControlBlock& control, std::uint8_t* patternBuffer) {
  std::string_view pattern;
  if (namePart.size() == 1 && namePart[0] == '*') {
    control.patternMode = PatternMode::MatchAll;  // a lone "*" as "*.*"
  } else if (!namePart.empty() && namePart[0] == '*') {
    if (namePart.size() >= 3 && namePart[2] == '*') {
      control.patternMode = PatternMode::MatchAll;
    } else {
      // The extension: from the third character on, at most three. The
      // second character, normally ".", is not looked at.
      control.patternMode = PatternMode::MatchExtension;
      pattern = namePart.size() > 2 ? namePart.substr(2, 3) : std::string_view{};
    }
  } else if (const std::size_t star = namePart.find('*'); star != std::string_view::npos) {
    control.patternMode = PatternMode::MatchPrefix;  // whatever follows the "*" is ignored
    pattern = namePart.substr(0, star);
  } else {
    control.patternMode = PatternMode::MatchExact;
    pattern = namePart;
  }
  control.patternLength = static_cast<std::uint32_t>(pattern.size());
  std::copy_n(pattern.begin(), std::min<std::size_t>(pattern.size(), kLongestName), patternBuffer);
}

bool NameMatches(const ControlBlock& control, const std::uint8_t* patternBuffer,
                 std::string_view storedName) {
  const std::string_view pattern(reinterpret_cast<const char*>(patternBuffer),
                                 std::min<std::size_t>(control.patternLength, kLongestName));
  switch (control.patternMode) {
    case PatternMode::MatchAll: return true;
    case PatternMode::MatchExtension: {
      const std::size_t dot = storedName.find('.');
      const std::string_view extension =
          dot == std::string_view::npos ? std::string_view{} : storedName.substr(dot + 1);
      return extension.substr(0, 3) == pattern;
    }
    case PatternMode::MatchPrefix:
      return control.patternLength <= kLongestName &&
             storedName.substr(0, pattern.size()) == pattern && storedName.size() >= pattern.size();
    case PatternMode::MatchExact:
      return control.patternLength <= kLongestName && storedName == pattern;
  }
  return false;
}

bool IsPlainFileName(std::string_view storedName) {
  return !storedName.empty() && storedName != "." && storedName != ".." &&
         storedName.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace briskout::archive
