// The bash completion of both programs in a real interactive bash on a
// pseudo-terminal, as a user types: a prefix, Tab, Enter. Among file and
// member names made to break out of the shell's quoting ($(...), backticks,
// quotes, *, ?, [, ~, blanks, newlines, control bytes) each completion must
// select exactly the file or member it names, and nothing may run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/terminal_run.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::Member;
using writer::WriteArchive;

const std::filesystem::path kBashCompletion = "/usr/share/bash-completion/bash_completion";

// Runs `keys` (typed after the shell has read the completion files) in an
// interactive bash in `directory`, then ends the shell with the status of
// the command typed; gives what the terminal showed.
std::string Typed(const std::filesystem::path& directory, const std::string& keys, int& status) {
  const std::filesystem::path programs = std::filesystem::path(QXF_EXECUTABLE).parent_path();
  const std::filesystem::path briskout = std::filesystem::path(BRISKOUT_EXECUTABLE).parent_path();
  const std::string path = programs.string() + ":" + briskout.string() + ":/usr/bin:/bin";
  TerminalRun run("/usr/bin/env",
                  {"-i", "PATH=" + path, "HOME=" + (directory / "home").string(), "TERM=dumb",
                   "INPUTRC=/dev/null", "HISTFILE=/dev/null", "PS1=$ ", "LC_ALL=C.UTF-8", "bash",
                   "--norc", "--noprofile", "-i"},
                  directory);
  const std::string completion = std::string(BRISKOUT_SOURCE_DIR) + "/completion/";
  std::string setup;
  // The completion as users have it: under bash-completion, where installed.
  if (std::filesystem::exists(kBashCompletion)) setup += ". " + kBashCompletion.string() + "; ";
  setup += ". '" + completion + "briskout'; . '" + completion + "qxf'; echo READ''Y\r";
  run.Type(setup);
  EXPECT_TRUE(run.WaitFor("READY")) << run.Shown();
  run.Type(keys);
  run.Type("exit $?\r");
  status = run.Wait();
  return run.Shown();
}

// Marks that no command may ever make: each name tries to run one.
const char* const kWitnesses[] = {"PWNED0", "PWNED1", "PWNED2", "P3", "P4"};

void ExpectNothingRan(const std::filesystem::path& directory) {
  for (const char* witness : kWitnesses) {
    EXPECT_FALSE(std::filesystem::exists(directory / witness)) << witness << " was made";
  }
}

struct NameCase {
  const char* what;
  std::string name;   // of the file, or of the member
  std::string typed;  // what the user types before Tab (more Tabs if need be)
};

// Archive files with hostile names, each holding one member named for it.
const NameCase kFiles[] = {
    {"command substitution, typed in double quotes", "$(touch PWNED0).QXF", "\"$"},
    {"backticks", "`touch PWNED1`.QXF", "\\`"},
    {"a single quote, typed in single quotes", "it's;touch PWNED2.QXF", "'it"},
    {"a double quote", "say\"hi\".QXF", "say"},
    {"a star", "*.QXF", "\\*"},
    {"a set", "[ab].QXF", "\\["},
    {"a blank and a history mark", "sp ace!.QXF", "\"sp"},
    {"a newline", "new\nline.QXF", "new"},
    {"control bytes", "ctl\x01\x1b[2J.QXF", "ctl"},
    {"a colon and an equals sign", "semi:x=y.QXF", "semi"},
    {"a directory named ~", "~/in.QXF", "\\~\t"},
};

// Decoys that a pattern or an unquoted word would pick instead.
const char* const kFileDecoys[] = {"a.QXF", "b.QXF", "home/in.QXF"};

std::string MemberOf(std::size_t i) { return std::string("F").append(std::to_string(i)) + ".TXT"; }

class CompletionTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP() << "no bash";
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
      directory_.Put(kFiles[i].name, WriteArchive(Archive("", {Member(MemberOf(i), "x")})));
    }
    for (const char* decoy : kFileDecoys) {
      directory_.Put(decoy, WriteArchive(Archive("", {Member("DECOY.TXT", "x")})));
    }
  }
  ScratchDirectory directory_;
};

TEST_F(CompletionTerminal, ArchivesForQxf) {
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    SCOPED_TRACE(kFiles[i].what);
    int status = -1;
    const std::string shown =
        Typed(directory_.Path(), "qxf list " + kFiles[i].typed + "\t\r", status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find(MemberOf(i)), std::string::npos) << shown;
    EXPECT_EQ(shown.find("DECOY.TXT"), std::string::npos) << shown;
  }
  ExpectNothingRan(directory_.Path());
}

TEST_F(CompletionTerminal, ArchivesForBriskout) {
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    SCOPED_TRACE(kFiles[i].what);
    int status = -1;
    // The archive, then /V: the listing names the one member.
    const std::string shown =
        Typed(directory_.Path(), "briskout " + kFiles[i].typed + "\t/V\r", status);
    EXPECT_NE(shown.find(MemberOf(i)), std::string::npos) << shown;
    EXPECT_EQ(shown.find("DECOY.TXT"), std::string::npos) << shown;
  }
  ExpectNothingRan(directory_.Path());
}

// Members with hostile names, each with data of its own; the decoys are
// members that a pattern made of the name, or a word taken for something
// else, would select too.
const NameCase kMembers[] = {
    {"a star", "A*B", "A\\*"},
    {"a question mark, in single quotes", "A?B", "'A?"},
    {"a set", "[AB]", "\\["},
    {"a backslash", "BACK\\SLASH", "BACK\\\\"},
    {"the name ~, typed bare", "~", "~"},
    {"command substitution", "$(touch P3)", "\\$"},
    {"backticks, in double quotes", "`touch P4`", "\"\\`"},
    {"a single quote, in double quotes", "IT'S", "\"IT"},
    {"double quotes, in single quotes", "SAY\"HI\"", "'SAY"},
    {"a blank", "SP ACE", "SP"},
    {"a newline", "LINE\nTWO", "LINE"},
    {"control bytes", "CTL\x01\x1b[2J", "CTL"},
    {"a history mark, in double quotes", "X!Y", "\"X"},
    {"a leading dash", "-F", "--exact=-"},
    {"a twin in another case", "lower", "low"},
    {"the other twin", "LOWER", "LOW"},
    {"a name that test would take for a file", "SAMPLE", "SAM"},
};

const char* const kMemberDecoys[] = {"AXB", "A", "B", "BACKSLASH"};

std::string DataOf(std::size_t i) { return std::string("<data ").append(std::to_string(i)) + ">"; }

TEST_F(CompletionTerminal, MembersForQxf) {
  std::vector<Member> members;
  for (std::size_t i = 0; i < std::size(kMembers); ++i) {
    members.push_back(Member(kMembers[i].name, DataOf(i)));
  }
  for (const char* decoy : kMemberDecoys) members.push_back(Member(decoy, "<decoy>"));
  // Apart from the archives above, which test would offer too.
  const std::filesystem::path here = directory_.Path() / "members";
  directory_.Put("members/M.QXF", WriteArchive(Archive("", members)));
  // A file named as a member: test would take the word for an archive.
  directory_.Put("members/SAMPLE", "not an archive");
  for (const char* command : {"cat", "extract -C out -f", "test -v"}) {
    for (std::size_t i = 0; i < std::size(kMembers); ++i) {
      SCOPED_TRACE(std::string(command) + ": " + kMembers[i].what);
      int status = -1;
      const std::string keys =
          std::string("qxf ") + command + " M.QXF " + kMembers[i].typed + "\t\r";
      const std::string shown = Typed(here, keys, status);
      const std::string mode = command;
      // A name with a backslash is selected, and then refused a file.
      const bool refused =
          mode != "cat" && mode != "test -v" && kMembers[i].name.find('\\') != std::string::npos;
      EXPECT_EQ(status, refused ? 1 : 0) << shown;
      if (mode == "cat") {
        EXPECT_NE(shown.find(DataOf(i)), std::string::npos) << shown;
        EXPECT_EQ(shown.find("<d"), shown.find(DataOf(i))) << shown;
        EXPECT_EQ(shown.find("<decoy>"), std::string::npos) << shown;
      } else if (mode == "test -v") {
        EXPECT_NE(shown.find("M.QXF: 1 member tested"), std::string::npos) << shown;
      } else {
        // The one file extracted is that member's.
        std::vector<std::string> extracted;
        for (const auto& [path, bytes] : directory_.Files()) {
          if (path.starts_with("members/out/")) extracted.push_back(bytes);
        }
        EXPECT_EQ(extracted, refused ? std::vector<std::string>{} : std::vector{DataOf(i)})
            << shown;
        if (refused) {
          EXPECT_NE(shown.find("BACK\\\\SLASH: the name could lead out"), std::string::npos);
        }
        std::filesystem::remove_all(here / "out");
      }
    }
  }
  ExpectNothingRan(here);
}

}  // namespace
}  // namespace briskout::testing
