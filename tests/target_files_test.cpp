// A file in the way of a file created is replaced by name, so that its other
// names (hard links) keep their content; truncated in place only where its
// name cannot go, and then never when it has other names. Where the name
// cannot go is a directory that the creating user may not write: a child
// process of another user when the tests run as root.
#include "platform/target_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace briskout::testing {
namespace {

namespace fs = std::filesystem;
using platform::CreateTargetFile;
using platform::InTheWay;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// How the create went, as the child's exit status.
enum Outcome { kOpened = 0, kRefusedLinked = 1, kOther = 2 };

// Creates `path` in a child process, as a user who may not write `directory`
// when `writable` is false, and writes "new" to the file opened.
Outcome CreateAs(const fs::path& directory, const fs::path& path, bool writable) {
  const bool root = geteuid() == 0;
  // Root writes any directory: its child of another user may not write one
  // of root's that only its owner may.
  if (!writable) chmod(directory.c_str(), root ? 0755 : 0555);
  const pid_t child = fork();
  if (child == 0) {
    if (!writable && root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(kOther);
    const platform::TargetFile file = CreateTargetFile(path.string());
    if (file.inTheWay == InTheWay::Linked) _exit(kRefusedLinked);
    if (!file.Opened() || write(file.fd, "new", 3) != 3) _exit(kOther);
    _exit(kOpened);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(directory.c_str(), 0777);
  return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : kOther;
}

TEST(TargetFiles, AFileInTheWayIsReplacedByNameAndItsOtherNamesKeepIt) {
  struct Case {
    const char* what;
    bool linked;    // the file has a second name, outside the directory
    bool writable;  // the directory may be written by the creating user
    Outcome outcome;
    bool sameFile;        // the name still names the file that was there
    std::string atName;   // what the name then holds
    std::string atOther;  // what the other name holds
  };
  const std::vector<Case> cases = {
      {"one name, replaced", false, true, kOpened, false, "new", ""},
      {"two names, the other kept", true, true, kOpened, false, "new", "old"},
      {"one name that cannot go: truncated in place", false, false, kOpened, true, "new", ""},
      {"two names, the name cannot go: refused", true, false, kRefusedLinked, true, "old", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    // Another user must reach the directory, and write the file.
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    const fs::path directory = scratch.Path() / "OUT";
    fs::create_directory(directory);
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    const fs::path name = directory / "F";
    const fs::path other = scratch.Path() / "other";
    WriteFile(name, "old");
    ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    if (c.linked) fs::create_hard_link(name, other);
    // Held open, the old file keeps its inode number from a new one.
    const int old = open(name.c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    struct stat before {};
    ASSERT_EQ(fstat(old, &before), 0);

    EXPECT_EQ(CreateAs(directory, name, c.writable), c.outcome);
    struct stat after {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    close(old);
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
    EXPECT_EQ(ReadFile(name), c.atName);
    if (c.linked) {
      EXPECT_EQ(ReadFile(other), c.atOther);
    }
  }
}

// The new file takes the permission bits of the one it replaces: a private
// file stays private, an executable one executable; set-ID bits never.
TEST(TargetFiles, TheNewFileKeepsThePermissionBitsOfTheOld) {
  for (const mode_t mode : {0600u, 0640u, 0755u, 04755u}) {
    SCOPED_TRACE(mode);
    ScratchDirectory scratch;
    const fs::path name = scratch.Path() / "F";
    WriteFile(name, "old");
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
    const platform::TargetFile file = CreateTargetFile(name.string());
    ASSERT_TRUE(file.Opened());
    close(file.fd);
    struct stat info {};
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode & 0777);
  }
}

}  // namespace
}  // namespace briskout::testing
