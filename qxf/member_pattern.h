// Choosing members by shell-style patterns: "*" any run of characters,
// "?" one character, "[...]" one of a set ("[!...]" none of it), "\"
// takes the next character literally. Case does not matter, since the
// stored names are DOS names in upper case. No character is special to
// "*": it runs over "/" and over a leading ".".
//
// A pattern is matched against the member's name in UTF-8 (NameToUtf8),
// the form in which the user sees it in a listing and types it, so that
// "?" is one character also where the stored byte becomes two or three
// bytes of UTF-8 ("R?SUM?.TXT" matches RÉSUMÉ.TXT), and "é" and "É" are
// the same letter.
//
//   MatchesPattern(pattern, storedName)
//   MemberPatterns    the patterns of one call: a member is selected when
//                     no include is given or one of them matches, and no
//                     exclude matches
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace briskout::qxf {

bool MatchesPattern(std::string_view pattern, std::string_view storedName);

struct MemberPatterns {
  std::vector<std::string> includes;
  std::vector<std::string> excludes;

  bool Selects(std::string_view storedName) const;
};

}  // namespace briskout::qxf
