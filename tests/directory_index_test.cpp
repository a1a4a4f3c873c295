// The kept listing of the directory being extracted into: read once however
// large the directory grows, and read again once another process changes it.
#include "platform/directory_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/run_program.h"

namespace briskout::platform {
namespace {

// M100000.TXT, M100001.TXT, ...: twelve bytes each with the terminator, so
// that 30,000 of them pass every fixed budget a listing once had.
std::string MemberName(int i) {
  std::string name = std::to_string(100000 + i);
  name.insert(name.begin(), 'M');
  name += ".TXT";
  return name;
}

TEST(DirectoryIndexTest, ReadsTheTargetOnceForAnyNumberOfNewFiles) {
  testing::ScratchDirectory scratch;
  const std::string out = scratch.Path().string();
  DirectoryIndex index;
  constexpr int kCreated = 32'000;
  for (int i = 0; i < kCreated; ++i) {
    const std::string name = MemberName(i);
    ASSERT_EQ(index.LookUp(out, name), name);
    const std::string path = JoinHostPath(out, name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << path;
    close(fd);
    index.NoteCreated(path);
  }
  EXPECT_EQ(index.DirectoryReads(), 1u);

  // The kept listing still answers for a name in another case.
  EXPECT_EQ(index.LookUp(out, "m100007.txt"), "M100007.TXT");
  EXPECT_EQ(index.DirectoryReads(), 1u);

  // A file made by another route changes the directory: it is read again.
  std::ofstream(scratch.Path() / "late.txt") << "late";
  EXPECT_EQ(index.LookUp(out, "LATE.TXT"), "late.txt");
  EXPECT_EQ(index.DirectoryReads(), 2u);
}

}  // namespace
}  // namespace briskout::platform
