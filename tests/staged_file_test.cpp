// The file written aside and put under its name once whole, both ways it is
// made: unnamed where the file system allows it, and under a name of its own
// that a later run removes when the run that made it is gone.
#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/support/run_program.h"

namespace briskout::platform {
namespace {

using testing::ScratchDirectory;
using Files = std::map<std::string, std::string>;

// A process id that no process has: a child's, once it has been waited for.
pid_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class StagedFileWays : public ::testing::TestWithParam<StagingWay> {};

TEST_P(StagedFileWays, NothingUnderTheNameUntilPlaced) {
  ScratchDirectory directory;
  directory.Put("NAME", "old");
  const std::string path = (directory.Path() / "NAME").string();
  StagedFile file;
  StagingFailure failure;
  ASSERT_TRUE(file.Begin(path, std::nullopt, {}, failure, GetParam())) << failure.error;
  int error = 0;
  ASSERT_TRUE(file.Write("new bytes", 9, error));
  EXPECT_EQ(directory.Files().at("NAME"), "old");
  // The file aside, if it has a name, is its owner's alone.
  for (const auto& [name, bytes] : directory.Files()) {
    if (name == "NAME") continue;
    struct stat info {};
    ASSERT_EQ(stat((directory.Path() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << name;
  }
  ASSERT_TRUE(file.Place(true, failure)) << failure.error;
  EXPECT_EQ(directory.Files(), (Files{{"NAME", "new bytes"}}));
}

TEST_P(StagedFileWays, AFailedFileLeavesOnlyWhatIsKept) {
  ScratchDirectory directory;
  const std::string path = (directory.Path() / "NAME").string();
  directory.Put("TAKEN.partial", "mine");
  {
    StagedFile file;
    StagingFailure failure;
    ASSERT_TRUE(file.Begin(path, std::nullopt, {}, failure, GetParam()));
    int error = 0;
    ASSERT_TRUE(file.Write("good", 4, error));
    EXPECT_FALSE(file.KeepAs((directory.Path() / "TAKEN.partial").string(), error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_TRUE(file.KeepAs(path + ".partial", error)) << error;
  }
  EXPECT_EQ(directory.Files(), (Files{{"NAME.partial", "good"}, {"TAKEN.partial", "mine"}}));
}

TEST_P(StagedFileWays, PlacedWithoutReplacingOnlyWhereNothingIs) {
  ScratchDirectory directory;
  const std::string path = (directory.Path() / "NAME").string();
  StagedFile file;
  StagingFailure failure;
  ASSERT_TRUE(file.Begin(path, std::nullopt, {}, failure, GetParam()));
  directory.Put("NAME", "came meanwhile");
  EXPECT_FALSE(file.Place(false, failure));
  EXPECT_EQ(failure.inTheWay, InTheWay::Changed);
  file.Discard();
  EXPECT_EQ(directory.Files(), (Files{{"NAME", "came meanwhile"}}));
}

// Replacing swaps the new file with what bears the name and removes the old
// one; where the name went meanwhile, the new file takes it all the same.
// The old file's other hard links keep its bytes, and nothing is left aside.
TEST_P(StagedFileWays, ReplacingLeavesTheOldFilesOtherLinksAlone) {
  const struct {
    const char* what;
    bool linked;   // the old file has a second hard link, OTHER
    bool removed;  // the name goes before the new file is placed
    Files after;
  } cases[] = {
      {"a file of one link", false, false, {{"NAME", "new"}}},
      {"a file with another link", true, false, {{"NAME", "new"}, {"OTHER", "old"}}},
      {"a linked name gone meanwhile", true, true, {{"NAME", "new"}, {"OTHER", "old"}}},
      {"a name of one link gone meanwhile", false, true, {{"NAME", "new"}}},
  };
  for (const auto& c : cases) {
    ScratchDirectory directory;
    directory.Put("NAME", "old");
    const std::string path = (directory.Path() / "NAME").string();
    if (c.linked) {
      ASSERT_EQ(link(path.c_str(), (directory.Path() / "OTHER").c_str()), 0);
    }
    StagedFile file;
    StagingFailure failure;
    ASSERT_TRUE(file.Begin(path, std::nullopt, {}, failure, GetParam())) << c.what;
    int error = 0;
    ASSERT_TRUE(file.Write("new", 3, error));
    if (c.removed) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    }
    ASSERT_TRUE(file.Place(true, failure)) << c.what << ": " << failure.error;
    EXPECT_EQ(directory.Files(), c.after) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, StagedFileWays,
                         ::testing::Values(StagingWay::Unnamed, StagingWay::Named));

TEST(StagedFile, RefusesWhatCannotBeReplaced) {
  ScratchDirectory directory;
  directory.Put("DIR/x", "");
  directory.Put("RO", "read-only");
  chmod((directory.Path() / "RO").c_str(), 0444);
  directory.Put("KEPT", "the archive");
  const struct {
    const char* name;
    InTheWay why;
  } cases[] = {
      {"DIR", InTheWay::Directory}, {"RO", InTheWay::ReadOnly}, {"KEPT", InTheWay::HeldOpen}};
  for (const auto& c : cases) {
    StagedFile file;
    StagingFailure failure;
    EXPECT_FALSE(file.Begin((directory.Path() / c.name).string(),
                            FileIdOf((directory.Path() / "KEPT").string()), {}, failure))
        << c.name;
    EXPECT_EQ(failure.inTheWay, c.why) << c.name;
  }
  EXPECT_EQ(directory.Files().size(), 3u);
}

// The named files aside of a run that is gone go; a live run's stay, and so
// does anything else.
TEST(StagedFile, LeftoversOfAGoneRunAreRemoved) {
  ScratchDirectory directory;
  const std::string gone = ".briskout-tmp-" + std::to_string(GonePid()) + "-1";
  const std::string live = ".briskout-tmp-" + std::to_string(getppid()) + "-1";
  directory.Put(gone, "left by a kill");
  directory.Put(live, "being written");
  directory.Put(".briskout-tmp-x", "not one of them");
  StagedFile file;
  StagingFailure failure;
  ASSERT_TRUE(file.Begin((directory.Path() / "NAME").string(), std::nullopt, {}, failure,
                         StagingWay::Named));
  file.Discard();
  EXPECT_EQ(directory.Files(),
            (Files{{live, "being written"}, {".briskout-tmp-x", "not one of them"}}));
}

}  // namespace
}  // namespace briskout::platform
