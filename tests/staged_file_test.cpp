// The file written aside and put under its name once whole, both ways it is
// made: unnamed where the file system allows it, and under a name of its own
// that a later run removes when the run that made it is gone.
#include "platform/staged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

// Whether the file system of `directory` takes room ahead of a file's
// bytes at all; where it does not, a reservation is only a no-op.
bool TakesRoomAhead(const std::filesystem::path& directory) {
  const std::string probe = (directory / "PROBE").string();
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const bool takes = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  return takes;
}

// Room taken for more than the bytes that came: the file's size is always
// the bytes written, and what they did not fill is given back, whether the
// file is placed or kept.
TEST_P(StagedFileWays, RoomTakenAheadIsGivenBack) {
  constexpr std::uint64_t kExpected = 64 << 20;
  const std::string bytes(300 * 1024, 'x');
  const struct {
    const char* what;
    bool atOnce;
    bool kept;  // kept as NAME.partial, not placed
  } cases[] = {
      {"all at once, placed", true, false},
      {"all at once, kept", true, true},
      {"ahead of the writes, placed", false, false},
      {"ahead of the writes, kept", false, true},
  };
  for (const auto& c : cases) {
    ScratchDirectory directory;
    const bool takes = TakesRoomAhead(directory.Path());
    const std::string path = (directory.Path() / "NAME").string();
    StagedFile file;
    StagingFailure failure;
    ASSERT_TRUE(file.Begin(path, std::nullopt, {}, failure, GetParam())) << c.what;
    file.Reserve(kExpected, c.atOnce);
    struct stat info {};
    ASSERT_EQ(fstat(file.CopyTarget(), &info), 0);
    EXPECT_EQ(info.st_size, 0) << c.what;
    const std::uint64_t room = c.atOnce ? kExpected : StagedFile::kRoomStep;
    if (takes) {
      EXPECT_GE(static_cast<std::uint64_t>(info.st_blocks) * 512, room) << c.what;
    }
    int error = 0;
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size(), error)) << c.what;
    const std::string name = c.kept ? path + ".partial" : path;
    if (c.kept) {
      ASSERT_TRUE(file.KeepAs(name, error)) << c.what << ": " << error;
    } else {
      ASSERT_TRUE(file.Place(false, failure)) << c.what << ": " << failure.error;
    }
    ASSERT_EQ(stat(name.c_str(), &info), 0) << c.what;
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), bytes.size()) << c.what;
    EXPECT_LT(static_cast<std::uint64_t>(info.st_blocks) * 512, bytes.size() + (1 << 20)) << c.what;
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
  // Looked at by Begin itself, and from the lstat that the caller took.
  for (const bool taken : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(taken);
      const std::string path = (directory.Path() / c.name).string();
      PathStat named;
      if (taken) named = {true, lstat(path.c_str(), &named.info) == 0, named.info};
      StagedFile file;
      StagingFailure failure;
      EXPECT_FALSE(file.Begin(path, FileIdOf((directory.Path() / "KEPT").string()), {}, failure,
                              StagingWay::Unnamed, named))
          << c.name;
      EXPECT_EQ(failure.inTheWay, c.why) << c.name;
    }
  }
  EXPECT_EQ(directory.Files().size(), 3u);
}

// The directory of one file is kept open for the next file there: files
// open at once in two directories, and a directory made anew under the
// same path, each go where their paths lead.
TEST(StagedFile, EachFileGoesIntoTheDirectoryOfItsPath) {
  ScratchDirectory directory;
  directory.Put("A/x", "");
  directory.Put("B/x", "");
  const auto begin = [&](StagedFile& file, const std::string& path, const char* bytes) {
    StagingFailure failure;
    ASSERT_TRUE(file.Begin((directory.Path() / path).string(), std::nullopt, {}, failure))
        << path << ": " << failure.error;
    int error = 0;
    ASSERT_TRUE(file.Write(bytes, std::strlen(bytes), error));
  };
  const auto place = [](StagedFile& file) {
    StagingFailure failure;
    EXPECT_TRUE(file.Place(false, failure)) << failure.error;
  };
  {
    StagedFile first;
    StagedFile second;
    StagedFile third;
    begin(first, "A/1", "one");
    begin(second, "B/2", "two");
    begin(third, "A/3", "three");
    place(second);
    place(first);
    place(third);
  }
  EXPECT_EQ(directory.Files(),
            (Files{{"A/x", ""}, {"A/1", "one"}, {"A/3", "three"}, {"B/x", ""}, {"B/2", "two"}}));
  std::filesystem::remove_all(directory.Path() / "A");
  directory.Put("A/y", "");
  StagedFile fourth;
  begin(fourth, "A/4", "four");
  place(fourth);
  EXPECT_EQ(directory.Files(), (Files{{"A/y", ""}, {"A/4", "four"}, {"B/x", ""}, {"B/2", "two"}}));
  StagedFile fifth;
  begin(fifth, "B/5", "five");
  place(fifth);
  EXPECT_EQ(directory.Files().at("B/5"), "five");
}

// Chores done when the test says: what another thread would do, one step
// at a time.
class ChoresByHand final : public StagingChoreRunner {
 public:
  ChoresByHand() { AttachStagingChores(this); }
  ~ChoresByHand() override { AttachStagingChores(nullptr); }
  ChoresByHand(const ChoresByHand&) = delete;
  ChoresByHand& operator=(const ChoresByHand&) = delete;
  void Wake() override {}
  void WaitIdle() override {}
  static void Run() {
    while (DoStagingChore()) {
    }
  }
};

bool Stage(StagedFile& file, const std::string& path, const char* bytes,
           const std::optional<FileId>& keep = std::nullopt, const SignalKeeping& onSignal = {}) {
  StagingFailure failure;
  int error = 0;
  return file.Begin(path, keep, onSignal, failure) && file.Write(bytes, std::strlen(bytes), error);
}

// What the name bears is looked at once the new file has taken its place:
// what came under it meanwhile and may not be replaced gets the name back,
// with or without a thread for the chores.
TEST(StagedFile, WhatCameMeanwhileAndMayNotBeReplacedKeepsTheName) {
  const struct {
    const char* what;
    InTheWay why;
    void (*meanwhile)(const std::filesystem::path& name);
  } cases[] = {
      {"a directory", InTheWay::Directory,
       [](const std::filesystem::path& name) {
         std::filesystem::remove(name);
         std::filesystem::create_directory(name);
       }},
      {"a read-only file", InTheWay::ReadOnly,
       [](const std::filesystem::path& name) { chmod(name.c_str(), 0444); }},
      {"a pipe", InTheWay::NotAFile,
       [](const std::filesystem::path& name) {
         std::filesystem::remove(name);
         mkfifo(name.c_str(), 0600);
       }},
      {"the archive", InTheWay::HeldOpen,
       [](const std::filesystem::path& name) {
         std::filesystem::rename(name.parent_path() / "ARCHIVE", name);
       }},
  };
  for (const bool byHand : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (byHand ? ", chores by hand" : ""));
      std::optional<ChoresByHand> chores;
      if (byHand) chores.emplace();
      ScratchDirectory directory;
      directory.Put("NAME", "old");
      directory.Put("ARCHIVE", "archive");
      const std::filesystem::path name = directory.Path() / "NAME";
      StagedFile file;
      ASSERT_TRUE(Stage(file, name.string(), "new", FileIdOf((directory.Path() / "ARCHIVE"))));
      c.meanwhile(name);
      struct stat came {};
      ASSERT_EQ(lstat(name.c_str(), &came), 0);
      StagingFailure failure;
      EXPECT_FALSE(file.Place(true, failure));
      EXPECT_EQ(failure.inTheWay, c.why);
      file.Discard();
      ChoresByHand::Run();
      struct stat after {};
      ASSERT_EQ(lstat(name.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, came.st_ino);
      std::size_t names = 0;
      for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
        (void)entry;
        ++names;
      }
      EXPECT_EQ(names, c.why == InTheWay::HeldOpen ? 1u : 2u);
    }
  }
}

// The old files replaced wait aside for the chores; the chores still to do
// are done when the runner goes.
TEST(StagedFile, TheOldFilesReplacedGoWithTheChores) {
  ScratchDirectory directory;
  directory.Put("A", "old a");
  directory.Put("B", "old b");
  {
    ChoresByHand chores;
    for (const char* name : {"A", "B"}) {
      StagedFile file;
      ASSERT_TRUE(Stage(file, (directory.Path() / name).string(), "new"));
      StagingFailure failure;
      ASSERT_TRUE(file.Place(true, failure)) << name;
    }
    EXPECT_EQ(directory.Files().size(), 4u);  // the old ones under names aside
    ChoresByHand::Run();
    EXPECT_EQ(directory.Files(), (Files{{"A", "new"}, {"B", "new"}}));
    StagedFile file;
    ASSERT_TRUE(Stage(file, (directory.Path() / "A").string(), "newer"));
    StagingFailure failure;
    ASSERT_TRUE(file.Place(true, failure));
  }
  EXPECT_EQ(directory.Files(), (Files{{"A", "newer"}, {"B", "new"}}));
}

// The files made ahead never take the last descriptors the program may
// open: a run near its limit still opens its archives and directories.
TEST(StagedFile, FilesMadeAheadLeaveDescriptorsSpare) {
  ScratchDirectory directory;
  const pid_t child = fork();
  if (child == 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    rlimit tight{};
    tight.rlim_cur = tight.rlim_max = 3 + 66;
    if (setrlimit(RLIMIT_NOFILE, &tight) != 0) _exit(3);
    ChoresByHand chores;
    StagedFile file;
    if (!Stage(file, (directory.Path() / "A").string(), "a")) _exit(1);
    ChoresByHand::Run();
    // Of the 66 descriptors left, the two taken and 64 spare: none made ahead.
    for (int i = 0; i < 64; ++i) {
      if (open(directory.Path().c_str(), O_RDONLY | O_DIRECTORY) < 0) _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Runs `stage` in a child whose standard error goes nowhere; `stage` ends
// by raising SIGTERM while its files are still being written, or gives
// false. True when the signal ended the child.
::testing::AssertionResult TerminatedAfter(const std::function<bool()>& stage) {
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    _exit(stage() ? 2 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "no child";
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the child ended with status " << status;
}

// What a signal keeps of a file with room taken ahead has no more room
// than its bytes.
TEST(StagedFile, ASignalKeepsThePartWithoutTheRoomAhead) {
  ScratchDirectory directory;
  const std::string bytes(300 * 1024, 'x');
  ASSERT_TRUE(TerminatedAfter([&] {
    StagedFile file;
    StagingFailure failure;
    SignalKeeping keeping{"B.partial", "stopped", "B.partial"};
    int error = 0;
    if (!file.Begin((directory.Path() / "B").string(), std::nullopt, keeping, failure)) {
      return false;
    }
    file.Reserve(64 << 20, true);
    return file.Write(bytes.data(), bytes.size(), error) && raise(SIGTERM) == 0;
  }));
  struct stat info {};
  ASSERT_EQ(stat((directory.Path() / "B.partial").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 0);
  EXPECT_LT(static_cast<std::uint64_t>(info.st_blocks) * 512, bytes.size() + (1 << 20));
}

// A signal that ends the program leaves no old file aside either.
TEST(StagedFile, ASignalLeavesNoOldFileAside) {
  ScratchDirectory directory;
  directory.Put("A", "old");
  ASSERT_TRUE(TerminatedAfter([&] {
    ChoresByHand chores;
    StagedFile a;
    StagingFailure failure;
    if (!Stage(a, (directory.Path() / "A").string(), "new") || !a.Place(true, failure)) {
      return false;
    }
    StagedFile b;
    SignalKeeping keeping{"B.partial", "stopped", "B.partial"};
    return Stage(b, (directory.Path() / "B").string(), "part", std::nullopt, keeping) &&
           raise(SIGTERM) == 0;
  }));
  // B's bytes were still held back, so that nothing of it is kept.
  EXPECT_EQ(directory.Files(), (Files{{"A", "new"}}));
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

// The name aside carries the id of the process that made it, in a child
// made by fork too, so that a run never takes its parent's file for its
// own, nor a leftover of the child's for one of a run still going.
TEST(StagedFile, AChildNamesItsFileAsideWithItsOwnId) {
  ScratchDirectory directory;
  const std::string path = (directory.Path() / "NAME").string();
  StagedFile parents;
  StagingFailure failure;
  ASSERT_TRUE(parents.Begin(path, std::nullopt, {}, failure, StagingWay::Named));
  const pid_t child = fork();
  if (child == 0) {
    StagedFile file;
    StagingFailure failed;
    const std::string mine = ".briskout-tmp-" + std::to_string(getpid()) + "-";
    bool found = false;
    if (file.Begin(path, std::nullopt, {}, failed, StagingWay::Named)) {
      for (const auto& [name, bytes] : directory.Files()) found = found || name.starts_with(mine);
    }
    _exit(found ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace briskout::platform
