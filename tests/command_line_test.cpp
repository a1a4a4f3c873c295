// The command line and the response file in process: GETPARAM and its kept
// command, the answer to a prompt, the archive name, STRIPPATH and the
// reading of response-file lines.
#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/extraction_run.h"
#include "frontend/response_file.h"
#include "platform/dos_case.h"
#include "tests/support/fake_dos.h"

namespace briskout::testing {
namespace {

using frontend::CommandLine;

using namespace std::string_literals;

TEST(GetParam, TableOfTails) {
  struct Case {
    std::string tail;
    std::string switchText;
    std::string expected;
  };
  const Case cases[] = {
      {"DATA /S *.TXT /T C:\\OUT", "/S", "*.TXT"},
      {"DATA /S *.TXT /T C:\\OUT", "/T", "C:\\OUT"},
      {"DATA /S*.TXT/TC:\\OUT", "/S", "*.TXT"},
      {"DATA /S*.TXT/TC:\\OUT", "/T", "C:\\OUT"},
      {"data /s *.txt", "/S", "*.txt"},  // found in any case, kept as typed
      {"DATA /S *.TXT", "/s", "*.TXT"},  // the switch asked for in lower case
      {"DATA /S", "/S", "/S"},           // no argument: the switch itself
      {"DATA /S /T C:\\", "/S", "/S"},
      {"DATA /s", "/s", "/S"},      // ... in upper case
      {"DATA /S *.TXT", "/T", ""},  // absent
      {"DATA /D2", "/D", "2"},
      {"DATA /d2", "/D", "2"},
      {"DATA /D 2", "/D", "2"},
      {"DATA /D", "/D", "/D"},
      {"DATA /D3", "/D", "3"},
      {"DATA /S A.TXT /S B.TXT", "/S", "A.TXT"},      // the first occurrence wins
      {"DATA /S \t*.TXT\t /T X", "/S", "\t*.TXT\t"},  // tabs are never trimmed
      {"DATA /S *.TXT\0\0 "s, "/S", "*.TXT"},         // NUL bytes are
      {"  \tDATA /S  My File  ", "/S", "My File"},    // inner blanks stay
      {"DATA /V", "/V", "/V"},
      {"DATA /VERBOSE", "/V", "ERBOSE"},
  };
  for (const Case& c : cases) {
    FakeDos dos;
    dos.commandTail = c.tail;
    CommandLine commandLine(dos);
    EXPECT_EQ(commandLine.GETPARAM(c.switchText), c.expected) << c.tail << " | " << c.switchText;
  }
}

TEST(GetParam, ReadsTheCommandOnceAndKeepsIt) {
  FakeDos dos;
  dos.commandTail = "DATA /S *.TXT";
  CommandLine commandLine(dos);
  EXPECT_EQ(commandLine.GETPARAM("/T"), "");
  dos.commandTail = "DATA /S *.DOC /T OUT";
  EXPECT_EQ(commandLine.GETPARAM("/S"), "*.TXT");
  EXPECT_EQ(commandLine.GETPARAM("/T"), "");
}

TEST(ArchiveName, FromTheTail) {
  struct Case {
    std::string tail;
    std::string expected;
  };
  const Case cases[] = {
      {"data", "DATA.QXF"},
      {"DATA ", "DATA.QXF"},
      {" \tDATA  /S *.TXT", "DATA.QXF"},
      {"DATA.ARC", "DATA.ARC"},
      {"C:\\V1.2\\DATA", "C:\\V1.2\\DATA"},  // a "." in a directory part counts
      {"/S *.TXT", ".QXF"},
      {"my data\t/S X", "MY DATA\t.QXF"},  // tabs are not trimmed
      {"d\xE4ta", "D\xE4TA.QXF"},          // only a to z change case
  };
  for (const Case& c : cases) {
    const std::string upper = platform::DosUpperCase(frontend::CommandText(c.tail));
    EXPECT_EQ(frontend::ArchiveName(upper), c.expected) << c.tail;
  }
}

TEST(AskForArgument, AnswerRules) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"*.TXT", "*.TXT"},
      {"  *.TXT", "*.TXT"},
      {"A.TXT,B.TXT", "A.TXT"},
      {"\"A,B.TXT\"", "A,B.TXT"},
      {"  \"A,B.TXT\" and more", "A,B.TXT"},
      {"\"A.TXT", "A.TXT"},      // no closing quote: to the end of the line
      {"C:\\OUT ", "C:\\OUT "},  // trailing blanks stay
      {"\tX", "\tX"},            // only blanks are dropped in front
      {",A.TXT", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    FakeDos dos;
    dos.consoleInput = c.line + "\r\nNEXT\r\n";
    EXPECT_EQ(frontend::AskForArgument(dos, "Decompress file spec: ", true), c.expected) << c.line;
    // The prompt, its "?" and the line end that the program writes.
    EXPECT_EQ(dos.consoleOutput, "Decompress file spec: ?\r\n");
    EXPECT_EQ(dos.ReadLine(), "NEXT");  // one line taken, no more
  }
}

TEST(AskForArgument, PathPromptsHaveNoQuestionMark) {
  FakeDos dos;
  dos.consoleInput = "OUT\r\n";
  EXPECT_EQ(frontend::AskForArgument(dos, "Enter the target path: ", false), "OUT");
  EXPECT_EQ(dos.consoleOutput, "Enter the target path: \r\n");
}

TEST(StripPath, Table) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\OLD\\A.TXT", "A.TXT"},
      {"B:X.TXT", "X.TXT"},
      {"A.TXT", "A.TXT"},
      {"SUB\\", ""},
      {"C:", ""},
      {"A:B\\C:D", "D"},
      {"DIR/A.TXT", "DIR/A.TXT"},  // "/" is no separator
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(frontend::STRIPPATH(c.path), c.expected) << c.path;
}

std::vector<std::string> LinesOf(FakeDos& dos) {
  platform::Handle handle = 0;
  EXPECT_TRUE(dos.OpenForReading("LIST.TXT", handle));
  frontend::ResponseFile file(dos, handle);
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.NextLine());
  // The end stays the end.
  EXPECT_TRUE(file.AtEnd());
  return lines;
}

TEST(ResponseFile, Lines) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Lines expected;
  };
  const std::string longLine(300, 'x');
  const Case cases[] = {
      {"A.TXT\r\nB.TXT\r\n", {"A.TXT", "B.TXT"}},
      {"A.TXT\r\nB.TXT", {"A.TXT", "B.TXT"}},  // the last line needs no line end
      {"A.TXT\rB.TXT\r", {"A.TXT", "B.TXT"}},  // CR alone ends a line
      {"A.TXT\nB.TXT\n", {"A.TXT\nB.TXT\n"}},  // LF alone is an ordinary character
      {"A.TXT\r\n\nB", {"A.TXT", "\nB"}},      // only one LF goes with the CR
      {"A.TXT\r\n\r\nB.TXT\r\n", {"A.TXT", "", "B.TXT"}},
      {"  a.txt  \r\n", {"  a.txt  "}},  // trimming is the caller's
      {"A.TXT\r\n\x1A"
       "B.TXT\r\n",
       {"A.TXT"}},
      {"A.T\x1AXT\r\nB.TXT", {"A.T"}},
      {"\x1A", {}},
      {"", {}},
      {"\r\n", {""}},
      {longLine + "\r\n" + longLine, {longLine, longLine}},  // lines across chunks
      // The rest of a line beyond the longest kept is dropped, up to its end.
      {std::string(frontend::kLongestResponseLine, 'a') + "bc\r\nB.TXT",
       {std::string(frontend::kLongestResponseLine, 'a'), "B.TXT"}},
  };
  for (const Case& c : cases) {
    FakeDos dos;
    dos.PutFile("LIST.TXT", c.bytes);
    EXPECT_EQ(LinesOf(dos), c.expected) << ::testing::PrintToString(c.bytes);
  }
}

TEST(ResponseFile, ReadFailureEndsTheFileAfterTheTextReadSoFar) {
  const std::string bytes = "A.TXT\r\nB.TXT\r\n" + std::string(400, 'y') + "\r\nC.TXT\r\n";
  {
    FakeDos dos;
    dos.PutFile("LIST.TXT", bytes);
    dos.Inject({FakeDos::Op::Read, 1});
    EXPECT_EQ(LinesOf(dos), std::vector<std::string>{});
  }
  FakeDos dos;
  dos.PutFile("LIST.TXT", bytes);
  dos.Inject({FakeDos::Op::Read, 2});
  const std::vector<std::string> lines = LinesOf(dos);
  // The first read delivered a part of the long line; that part is the last line.
  const std::uint32_t delivered = dos.CallsOf(FakeDos::Op::Read).at(0).done;
  ASSERT_GT(delivered, 14u);
  ASSERT_LT(delivered, 14u + 400u);
  EXPECT_EQ(lines, (std::vector<std::string>{"A.TXT", "B.TXT", std::string(delivered - 14, 'y')}));
}

}  // namespace
}  // namespace briskout::testing
