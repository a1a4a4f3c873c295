// Which entries a file specification selects, and where their files go.
#include <gtest/gtest.h>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "tests/support/unpack_all.h"
#include "writer/archive_writer.h"

namespace briskout {
namespace {

using archive::Library;
using archive::StatusCode;
using testing::FakeDos;
using testing::UnpackAll;
using writer::Archive;
using writer::Member;

// Stored order matters: the extracted paths are compared as an ordered list, so each expected list
// follows the order of the names here.
const std::vector<std::string> kNames = {"MAIN.C",  "MAIN.CPP",   "MAIN",     "README.TXT",
                                         "READ.ME", "README",     "README1",  "ABXCD",
                                         "AB",      "A~\xE9.TXT", "XTXT.TXT", "NOTE.TEX"};

struct Case {
  const char* spec;
  StatusCode status;
  std::vector<std::string>
      extracted;  // in the current directory unless the file spec has a directory
  // Rows that stop after three fields take this default; a row gives its own names where the
  // shared list has no entry that would show the case.
  std::vector<std::string> names = kNames;  // the stored names of the archive
};

TEST(Selection, PatternModesTable) {
  // Text after a star counts only in part. "*XTXT" selects just what "*.TXT" does, "AB*CD" takes
  // AB as well as ABXCD, and "*.TEXT" finds NOTE.TEX because the extension is cut to three
  // characters. In this table -13 goes with an empty list: nothing was selected.
  const std::vector<Case> cases = {
      {"*.*", 0, kNames},
      {"*", 0, kNames},
      {"*A*", 0, kNames},
      {"*.TXT", 0, {"README.TXT", "A~\xE9.TXT", "XTXT.TXT"}},
      {"*XTXT", 0, {"README.TXT", "A~\xE9.TXT", "XTXT.TXT"}},
      {"*.txt", 0, {"README.TXT", "A~\xE9.TXT", "XTXT.TXT"}},
      {"*.C", 0, {"MAIN.C"}},
      {"*.TEXT", 0, {"NOTE.TEX"}},
      {"*.", 0, {"MAIN", "README", "README1", "ABXCD", "AB"}},
      {"READ*", 0, {"README.TXT", "READ.ME", "README", "README1"}},
      {"AB*CD", 0, {"ABXCD", "AB"}},
      {"README", 0, {"README"}},
      {"readme.txt", 0, {"README.TXT"}},
      {"a~\xE9.txt", 0, {"A~\xE9.TXT"}},
      {"quiz.txt", 0, {"QUIZ.TXT"}, {"QUIY.TXT", "QUIZ.TXT"}},  // z, the last letter, too
      {"ABCDEFGH.TXTX", -13, {}, {"ABCDEFGH.TXT"}},             // 13 characters never equal 12
      {"MAIN.H", -13, {}},
      {"README.TXT.LONGER", -13, {}},
      {"ABCDEFGHIJKLM*", -13, {}},
      {"", -13, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<Member> members;
    for (const std::string& name : c.names) members.emplace_back(name, "data of " + name);
    FakeDos dos;
    const StatusCode status = UnpackAll(dos, WriteArchive(Archive("", members)), c.spec);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(dos.createdPaths, c.extracted);
  }
}

// X comes first to show that entries that don't match are passed over. Going on after the first
// README would let the second one replace its bytes.
TEST(Selection, ExactNameEndsTheCallAtTheFirstExtraction) {
  FakeDos dos;
  const std::string archive = WriteArchive(
      Archive("", {Member("X", "1"), Member("README", "first"), Member("README", "second")}));
  EXPECT_EQ(UnpackAll(dos, archive, "README"), 0);
  EXPECT_EQ(dos.FileAt("README").bytes, "first");
}

TEST(Selection, DirectoryPartPrefixesEveryOutputPath) {
  // A null path marks a specification that must create nothing and give -13.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"A:*.*", "A:README"},
      {"\\*.*", "\\README"},
      {"c:\\out\\*.*", "C:\\OUT\\README"},
      {"OUT/SUB\\README", "OUT/SUB\\README"},
      {"OUT\\", nullptr},  // an empty name part selects nothing
      {"C:", nullptr},
  };
  for (const auto& [spec, path] : cases) {
    SCOPED_TRACE(spec);
    FakeDos dos;
    const StatusCode status =
        UnpackAll(dos, WriteArchive(Archive("", {Member("README", "r")})), spec);
    if (path == nullptr) {
      EXPECT_EQ(status, -13);
      EXPECT_TRUE(dos.createdPaths.empty());
    } else {
      EXPECT_EQ(status, 0);
      // Asserted, not just expected, because the next line indexes the first element.
      ASSERT_EQ(dos.createdPaths.size(), 1u);
      // The table's path is normalised before it is compared, so a row may spell it differently
      // from the recorded one.
      EXPECT_EQ(dos.createdPaths[0], FakeDos::Normalise(path));
    }
  }
}

TEST(Selection, LongSpecificationsDoNotOverflow) {
  // 301 characters with the backslash, so the first specification has 304 and the second 801.
  const std::string directory = std::string(300, 'D') + "\\";
  FakeDos dos;
  dos.PutFile("DATA.QXF", WriteArchive(Archive("", {Member("README.TXT", "r")})));
  Library library(dos);
  // A value that neither call should give, so a call that never sets the status fails the test.
  StatusCode status = 99;
  library.UNPACKALL("DATA.QXF", directory + "*.*", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos.FileAt(directory + "README.TXT").bytes, "r");
  // The same library again, with a longer file specification.
  library.UNPACKALL("DATA.QXF", directory + std::string(500, 'N'), status);
  // The status still held 0 from the first call, so -13 has to come from the second.
  EXPECT_EQ(status, -13);
}

TEST(Selection, NamesThatAreNotPlainFileNamesAreNeverCreated) {
  for (const char* name : {"..", ".", "..\\EVIL", "/ETC", "C:X", "SUB/FILE", ""}) {
    SCOPED_TRACE(name);
    FakeDos dos;
    // The bad name stands between two good ones: GOOD stays extracted, while LATER is never
    // reached because -2 ends the call.
    const std::string archive = WriteArchive(
        Archive("", {Member("GOOD", "g"), Member(name, "evil"), Member("LATER", "l")}));
    // The pattern selects every entry, so the name itself must be refused; joined to the
    // directory, "..\EVIL" would give "OUT\..\EVIL".
    EXPECT_EQ(UnpackAll(dos, archive, "OUT\\*.*"), -2);
    EXPECT_EQ(dos.createdPaths, std::vector<std::string>{"OUT\\GOOD"});
    // The early end must still close the archive and any output file.
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

}  // namespace
}  // namespace briskout
