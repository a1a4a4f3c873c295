// DOS paths on a real directory tree: the mapping, the case-blind lookup,
// creating over a case variant, what is no file, and the kept listings.
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory_index.h"
#include "platform/dos_case.h"
#include "platform/posix_dos.h"
#include "tests/support/platform_tree.h"

namespace briskout::platform {
namespace {

using testing::Raised;
using testing::TreeTest;
namespace fs = std::filesystem;

class DosPathTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    WriteFile("data.qxf", "archive");
    WriteFile("out/readme.txt", "old contents");
    for (const char* name : {"ab", "aB", "Ab", "az"}) WriteFile(name, name);
    WriteFile("Sub/f", "upper");
    WriteFile("sub/f", "lower");
    WriteFile("x\xE9", "accented");
  }
};

TEST_F(DosPathTest, MapsDosPathsOntoTheTree) {
  const std::string root = root_.string();
  const struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {"DATA.QXF", "data.qxf"},
      {"c:DATA.QXF", "data.qxf"},
      {"Z:data.qxf", "data.qxf"},
      {"OUT\\README.TXT", "out/readme.txt"},
      {"OUT/README.TXT", "out/readme.txt"},
      {"OUT\\\\README.TXT\\", "out/readme.txt"},
      // Exact wins; otherwise the first variant in byte order ("Ab" < "aB" < "ab").
      {"ab", "ab"},
      {"aB", "aB"},
      {"AB", "Ab"},
      {"AZ", "az"},  // z, the last letter, folds too
      {"SUB\\F", "Sub/f"},
      {"sub\\F", "sub/f"},
      // Only a-z fold: 0xC9 and 0xE9 stay different names.
      {"X\xE9", "x\xE9"},
      {"X\xC9", "X\xC9"},
      // Names that do not exist are kept as given.
      {"OUT\\NEW.TXT", "out/NEW.TXT"},
      {"NEW\\DIR\\X.TXT", "NEW/DIR/X.TXT"},
      // A DOS name ends at its first NUL.
      {std::string("DATA.QXF\0\\..\\X", 14), "data.qxf"},
      {"C:", "."},
      {"", ""},
      {"\\", "/"},
      // Absolute: with or without a drive, either separator, any case.
      {DosRoot() + "\\DATA.QXF", root + "/data.qxf"},
      {"C:" + DosRoot() + "\\OUT\\README.TXT", root + "/out/readme.txt"},
      {"d:" + root + "/Out/ReadMe.txt", root + "/out/readme.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveDosPath(c.dos), c.host) << "DOS path: " << c.dos;
  }
}

TEST_F(DosPathTest, FindsAbsoluteComponentsInAnyCase) {
  const std::string upper = DosUpperCase(DosRoot());
  EXPECT_EQ(ResolveDosPath("C:" + upper + "\\DATA.QXF"), root_.string() + "/data.qxf");
}

TEST_F(DosPathTest, OpensAnExistingFileInAnyCase) {
  PosixDos dos;
  Handle handle = 0;
  ASSERT_TRUE(dos.OpenForReading("OUT\\README.TXT", handle));
  char buffer[32];
  std::uint32_t got = 0;
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got), "old contents");
  EXPECT_TRUE(dos.Close(handle));
}

TEST_F(DosPathTest, CreatesUnderTheGivenNameOrOverTheCaseVariant) {
  PosixDos dos;
  Handle handle = 0;
  std::uint32_t put = 0;

  ASSERT_TRUE(dos.Create("OUT\\NEW.TXT", handle));
  ASSERT_TRUE(dos.Write(handle, "new", 3, put));
  ASSERT_TRUE(dos.Close(handle));

  // README.TXT truncates readme.txt rather than making a second file.
  ASSERT_TRUE(dos.Create("OUT\\README.TXT", handle));
  ASSERT_TRUE(dos.Write(handle, "fresh", 5, put));
  ASSERT_TRUE(dos.Close(handle));

  EXPECT_EQ(Names("out"), (std::vector<std::string>{"NEW.TXT", "readme.txt"}));
  EXPECT_EQ(ReadFile("out/NEW.TXT"), "new");
  EXPECT_EQ(ReadFile("out/readme.txt"), "fresh");

  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat("out/NEW.TXT", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(DosPathTest, RefusesWhatIsNoFile) {
  PosixDos dos;
  Raised raised;
  dos.SetCriticalErrorVector(raised.Vector());
  Handle handle = 99;
  for (const char* path : {"", "MISSING.QXF", "OUT", "OUT\\", "C:", "\\"}) {
    EXPECT_FALSE(dos.OpenForReading(path, handle)) << path;
    EXPECT_EQ(handle, 0) << path;
  }
  EXPECT_FALSE(dos.Create("OUT", handle));
  EXPECT_FALSE(dos.Create("", handle));
  EXPECT_FALSE(dos.Create("NODIR\\X.TXT", handle));
  // A file without write permission is read-only, for root as well.
  ASSERT_EQ(chmod("out/readme.txt", 0444), 0);
  EXPECT_FALSE(dos.Create("OUT\\README.TXT", handle));
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(ReadFile("out/readme.txt"), "old contents");
  // Nor is a file that is open here, such as the archive being read.
  Handle archive = 0;
  ASSERT_TRUE(dos.OpenForReading("DATA.QXF", archive));
  EXPECT_FALSE(dos.Create("data.qxf", handle));
  EXPECT_EQ(ReadFile("data.qxf"), "archive");
  ASSERT_TRUE(dos.Close(archive));
  EXPECT_TRUE(raised.codes.empty());  // none of these is a device error
}

// The listings that PosixDos keeps between lookups answer as a fresh read
// of the directory would.
TEST_F(DosPathTest, KeptListingsSeeEveryChangeToTheDirectory) {
  PosixDos dos;
  Handle handle = 0;
  std::uint32_t count = 0;
  char buffer[32];

  // A file made by another route after a lookup has read "out".
  EXPECT_FALSE(dos.OpenForReading("OUT\\LATE.TXT", handle));
  WriteFile("out/late.txt", "late");
  ASSERT_TRUE(dos.OpenForReading("OUT\\LATE.TXT", handle));
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(buffer, count), "late");
  ASSERT_TRUE(dos.Close(handle));

  // Files created through the platform are found by their name and in any case.
  for (const char* name : {"OUT\\NEW.TXT", "OUT\\SECOND.TXT"}) {
    ASSERT_TRUE(dos.Create(name, handle)) << name;
    ASSERT_TRUE(dos.Write(handle, name, 4, count));
    ASSERT_TRUE(dos.Close(handle));
  }
  for (const char* name : {"OUT\\NEW.TXT", "out\\new.txt", "Out\\New.Txt", "out\\second.TXT"}) {
    ASSERT_TRUE(dos.OpenForReading(name, handle)) << name;
    ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
    EXPECT_EQ(std::string(buffer, count), "OUT\\") << name;
    ASSERT_TRUE(dos.Close(handle));
  }

  // A file made by another route right after one created through the
  // platform is truncated, not doubled; a removed one is not looked for.
  WriteFile("out/other.txt", "other");
  ASSERT_TRUE(dos.Create("OUT\\OTHER.TXT", handle));
  ASSERT_TRUE(dos.Close(handle));
  fs::remove("out/NEW.TXT");
  ASSERT_TRUE(dos.Create("out\\new.txt", handle));
  ASSERT_TRUE(dos.Close(handle));
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"SECOND.TXT", "late.txt", "new.txt",
                                                    "other.txt", "readme.txt"}));
  EXPECT_EQ(ReadFile("out/other.txt"), "");

  // The same relative path in another current directory is another directory.
  EXPECT_EQ(ResolveDosPath("README.TXT"), "README.TXT");
  DirectoryIndex index;
  EXPECT_EQ(ResolveDosPath("README.TXT", index), "README.TXT");
  fs::current_path("out");
  EXPECT_EQ(ResolveDosPath("README.TXT", index), "readme.txt");
  fs::current_path(root_);
}

// Many names, each with case variants added in a shifting order: every
// lookup gives the variant first in byte order, across the table's growth.

}  // namespace
}  // namespace briskout::platform
