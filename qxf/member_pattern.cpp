#include "qxf/member_pattern.h"

#include <fnmatch.h>
#include <locale.h>

#include <algorithm>

#include "qxf/code_page_437.h"

namespace briskout::qxf {

namespace {

// fnmatch reads characters as the current locale's LC_CTYPE says. The
// names are UTF-8 whatever the user's locale, so the match runs in C.UTF-8,
// set for this thread only; where that locale is missing, in the user's.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

bool Match(const std::string& pattern, const std::string& name) {
  const locale_t utf8 = Utf8Locale();
  const locale_t previous = utf8 != nullptr ? uselocale(utf8) : nullptr;
  const bool matches = fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  if (previous != nullptr) uselocale(previous);
  return matches;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view storedName) {
  return Match(std::string(pattern), NameToUtf8(storedName));
}

bool MemberPatterns::Selects(std::string_view storedName) const {
  const std::string name = NameToUtf8(storedName);
  const auto matches = [&name](const std::string& pattern) { return Match(pattern, name); };
  return (includes.empty() || std::ranges::any_of(includes, matches)) &&
         std::ranges::none_of(excludes, matches);
}

}  // namespace briskout::qxf
