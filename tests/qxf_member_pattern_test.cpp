// Member patterns: shell-style, without regard to case, over the name's
// UTF-8 form; includes and excludes together.
#include <gtest/gtest.h>

#include <string>

#include "qxf/member_pattern.h"

namespace briskout::qxf {
namespace {

TEST(QxfMemberPattern, MatchesShellStyleWithoutCase) {
  struct Case {
    const char* pattern;
    const char* stored;
    bool matches;
  };
  const Case cases[] = {
      {"*", "README.TXT", true},
      {"*.txt", "README.TXT", true},
      {"readme.TXT", "README.TXT", true},
      {"*.TXT", "README.DOC", false},
      {"READ??.TXT", "README.TXT", true},
      {"READ?.TXT", "README.TXT", false},
      {"[a-m]*", "GAME.EXE", true},
      {"[a-m]*", "SETUP.EXE", false},
      {"[!s]*", "SETUP.EXE", false},
      {"\\*.TXT", "*.TXT", true},
      {"\\*.TXT", "A.TXT", false},
      {"*", "", true},
      // "*" runs over a "/", which DOS names never hold.
      {"*.TXT", "SUB/A.TXT", true},
      // One "?" for one character, however many bytes its UTF-8 takes.
      {"R?SUM?.DOC", "R\x90SUM\x90.DOC", true},
      {"r\xc3\xa9sum\xc3\xa9.doc", "R\x90SUM\x90.DOC", true},
      {"?.BOX", "\xC9.BOX", true},
      {"??.BOX", "\xC9.BOX", false},
      // A control character is one character too.
      {"A?B",
       "A\x1b"
       "B",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.stored), c.matches)
        << "pattern " << c.pattern << " name " << c.stored;
  }
}

TEST(QxfMemberPattern, IncludesAndExcludes) {
  struct Case {
    MemberPatterns patterns;
    const char* stored;
    bool selected;
  };
  const Case cases[] = {
      {{}, "ANY.BIN", true},
      {{{"*.TXT", "*.DOC"}, {}}, "A.DOC", true},
      {{{"*.TXT", "*.DOC"}, {}}, "A.BIN", false},
      {{{}, {"*.BAK"}}, "A.BAK", false},
      {{{}, {"*.BAK"}}, "A.TXT", true},
      {{{"A*"}, {"*.BAK"}}, "A.BAK", false},
      {{{"A*"}, {"*.BAK"}}, "A.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.patterns.Selects(c.stored), c.selected) << c.stored;
}

}  // namespace
}  // namespace briskout::qxf
