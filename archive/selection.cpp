/*
 * Turns the name part of a file specification into a pattern and tests stored names against it. A
 * caller cuts the specification at the position found here, fixes the pattern once, then matches
 * each name. Nothing folds case, so "readme" does not select "README".
 */
#include "archive/selection.h"

#include <algorithm>

namespace briskout::archive {

std::size_t FindNamePosition(std::string_view spec) {
  const std::size_t separator = spec.find_last_of("\\:");
  // With a trailing separator this is the size of `spec`, leaving an empty name part.
  return separator == std::string_view::npos ? 0 : separator + 1;
}

NamePattern FixPattern(std::string_view namePart) {
  NamePattern fixed;
  std::string_view pattern;
  if (namePart.size() == 1 && namePart[0] == '*') {
    fixed.mode = PatternMode::MatchAll;  // a lone "*" as "*.*"
  } else if (!namePart.empty() && namePart[0] == '*') {
    if (namePart.size() >= 3 && namePart[2] == '*') {
      fixed.mode = PatternMode::MatchAll;
    } else {
      // The extension: from the third character on, at most three. The
      // second character, normally ".", is not looked at.
      fixed.mode = PatternMode::MatchExtension;
      // "*.TEXT" keeps "TEX"; "*." keeps nothing and so selects names with no extension.
      pattern = namePart.size() > 2 ? namePart.substr(2, 3) : std::string_view{};
    }
  } else if (const std::size_t star = namePart.find('*'); star != std::string_view::npos) {
    fixed.mode = PatternMode::MatchPrefix;  // whatever follows the "*" is ignored
    pattern = namePart.substr(0, star);
  } else {
    fixed.mode = PatternMode::MatchExact;
    pattern = namePart;
  }
  // The uncut length is kept so that Matches can tell a pattern whose characters were cut.
  fixed.length = static_cast<std::uint32_t>(pattern.size());
  std::copy_n(pattern.begin(), std::min<std::size_t>(pattern.size(), kLongestName), fixed.bytes);
  return fixed;
}

bool NamePattern::Matches(std::string_view storedName) const {
  const std::string_view pattern(reinterpret_cast<const char*>(bytes),
                                 std::min<std::size_t>(length, kLongestName));
  switch (mode) {
    case PatternMode::MatchAll: return true;
    case PatternMode::MatchExtension: {
      const std::size_t dot = storedName.find('.');
      const std::string_view extension =
          dot == std::string_view::npos ? std::string_view{} : storedName.substr(dot + 1);
      // The extension starts at the first dot: "A.B.C" gives "B.C".
      return extension.substr(0, 3) == pattern;
    }
    case PatternMode::MatchPrefix:
      return length <= kLongestName && storedName.substr(0, pattern.size()) == pattern &&
             storedName.size() >= pattern.size();
    // Without the length test, a 13-character pattern would match the 12-character name it begins
    // with.
    case PatternMode::MatchExact: return length <= kLongestName && storedName == pattern;
  }
  return false;
}

// "/" is refused here, although FindNamePosition does not split at it.
bool IsPlainFileName(std::string_view storedName) {
  return !storedName.empty() && storedName != "." && storedName != ".." &&
         storedName.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace briskout::archive
