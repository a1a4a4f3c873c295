// The bulk copy moves exactly the count asked for, however much more the
// source holds: inside the kernel where the two positions lie alike within
// a page, through its buffer in several rounds where they do not, and
// through qxf's platform, whose copy of a stored member from a file goes in
// bulk too.
#include "platform/bulk_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host_dos.h"
#include "tests/support/platform_tree.h"

namespace briskout::platform {
namespace {

using BulkCopyTest = testing::TreeTest;

TEST_F(BulkCopyTest, MovesExactlyTheCountAskedFor) {
  std::string contents(1'500'000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i)
    contents[i] = static_cast<char>(i * 7 + i / 251);
  WriteFile("IN", contents);
  constexpr std::uint32_t kBuffer = 256 * 1024;
  struct Case {
    const char* what;
    bool throughHostDos;
    std::uint32_t from;  // where the copy starts in the source
    std::uint32_t at;    // and in the file written, after bytes of its own
    std::uint32_t count;
  };
  const Case cases[] = {
      {"unaligned, in several rounds of the buffer", false, 3, 5, 700'001},
      {"unaligned, the last round short of a whole buffer", false, 4'097, 0, kBuffer + 17},
      {"alike within a page: inside the kernel", false, 4'096 + 11, 11, 900'000},
      {"through HostDos, unaligned", true, 12'345, 0, 800'000},
      {"through HostDos, inside the kernel", true, 8'192, 0, 800'000},
  };
  std::vector<std::uint8_t> buffer(kBuffer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t after = 0;  // the source's position once the copy is done
    if (c.throughHostDos) {
      HostDos dos;
      Handle in = 0;
      Handle out = 0;
      ASSERT_TRUE(dos.OpenForReading("IN", in));
      ASSERT_TRUE(dos.Create("OUT", out));
      ASSERT_TRUE(dos.Seek(in, c.from, SeekOrigin::Start));
      std::vector<char> chunk(40'000);
      std::uint32_t chunks = 0;
      std::uint32_t read = 0;
      std::uint32_t written = 0;
      ASSERT_TRUE(dos.Copy(in, out, chunk.data(), 40'000, c.count, chunks, read, written));
      EXPECT_EQ(chunks, (c.count + 39'999) / 40'000);
      EXPECT_EQ(read, written);
      after = dos.Position(in);
      EXPECT_TRUE(dos.Close(out));
      EXPECT_TRUE(dos.Close(in));
    } else {
      WriteFile("OUT", std::string(c.at, 'x'));
      const int in = open("IN", O_RDONLY);
      const int out = open("OUT", O_WRONLY);
      ASSERT_GE(in, 0);
      ASSERT_GE(out, 0);
      ASSERT_EQ(lseek(out, 0, SEEK_END), c.at);
      ASSERT_EQ(lseek(in, c.from, SEEK_SET), c.from);
      const BulkMoved moved = MoveInBulk(in, out, c.count, buffer.data(), kBuffer);
      EXPECT_EQ(moved.read, c.count);
      EXPECT_EQ(moved.written, c.count);
      after = static_cast<std::uint64_t>(lseek(in, 0, SEEK_CUR));
      close(out);
      close(in);
    }
    EXPECT_EQ(after, std::uint64_t{c.from} + c.count);
    const std::string out = ReadFile("OUT");
    const std::uint32_t own = c.throughHostDos ? 0 : c.at;
    ASSERT_EQ(out.size(), std::size_t{own} + c.count);
    EXPECT_TRUE(out.substr(own) == contents.substr(c.from, c.count));
  }
}

}  // namespace
}  // namespace briskout::platform
