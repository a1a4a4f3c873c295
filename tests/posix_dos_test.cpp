// The POSIX platform's files and handles, the full disk, dates on files,
// the work area and the command tail.
#include "platform/posix_dos.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <string>

#include "platform/dos_time.h"
#include "tests/support/platform_tree.h"

namespace briskout::platform {
namespace {

using testing::Raised;
using testing::Stamp;
using testing::TreeTest;

using FileTest = TreeTest;

TEST_F(FileTest, HandlesAreSmallNumbersReusedOnceFree) {
  WriteFile("a", "a");
  PosixDos dos;
  Handle first = 0, second = 0, third = 0;
  ASSERT_TRUE(dos.OpenForReading("A", first));
  ASSERT_TRUE(dos.Create("B", second));
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  ASSERT_TRUE(dos.Close(first));
  ASSERT_TRUE(dos.OpenForReading("A", third));
  EXPECT_EQ(third, 5);

  EXPECT_TRUE(dos.Close(5));
  EXPECT_FALSE(dos.Close(5));  // already closed
  for (Handle unknown : {Handle{0}, Handle{1}, Handle{4}, Handle{7}, Handle{1000}})
    EXPECT_FALSE(dos.Close(unknown)) << unknown;
  char byte;
  std::uint32_t count = 0;
  EXPECT_FALSE(dos.Read(0, &byte, 1, count));
  EXPECT_FALSE(dos.Write(5, &byte, 1, count));
  EXPECT_FALSE(dos.Seek(5, 0, SeekOrigin::Start));
}

TEST_F(FileTest, ReadsWritesAndSeeks) {
  PosixDos dos;
  Handle handle = 0;
  std::uint32_t count = 0;
  ASSERT_TRUE(dos.Create("F.BIN", handle));
  ASSERT_TRUE(dos.Write(handle, "hello world", 11, count));
  EXPECT_EQ(count, 11u);
  ASSERT_TRUE(dos.Close(handle));

  ASSERT_TRUE(dos.OpenForReading("F.BIN", handle));
  char buffer[64];
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(buffer, count), "hello world");
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(count, 0u);  // the end of the file

  ASSERT_TRUE(dos.Seek(handle, 6, SeekOrigin::Start));
  ASSERT_TRUE(dos.Read(handle, buffer, 3, count));
  EXPECT_EQ(std::string(buffer, count), "wor");
  ASSERT_TRUE(dos.Seek(handle, -5, SeekOrigin::Current));
  ASSERT_TRUE(dos.Read(handle, buffer, 5, count));
  EXPECT_EQ(std::string(buffer, count), "o wor");

  // Moves before the start fail and leave the position where it was.
  EXPECT_FALSE(dos.Seek(handle, -1, SeekOrigin::Start));
  EXPECT_FALSE(dos.Seek(handle, -10, SeekOrigin::Current));
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(buffer, count), "ld");

  EXPECT_FALSE(dos.Write(handle, "x", 1, count));  // opened for reading only
  EXPECT_TRUE(dos.Close(handle));
}

// The file-size limit stands in for a full disk: the write that reaches it
// comes back short, and the signal that it raises is ignored.
TEST_F(FileTest, AFullDiskGivesAShortWriteAndSuccess) {
  PosixDos dos;
  Raised raised;
  dos.SetCriticalErrorVector(raised.Vector());
  Handle handle = 0;
  ASSERT_TRUE(dos.Create("F", handle));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 2;
  const auto disposition = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::uint32_t written = 99;
  const bool wrote = dos.Write(handle, "abc", 3, written);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, disposition);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(raised.codes.empty());
  EXPECT_TRUE(dos.Close(handle));
}

// The copy of stored bytes, inside the kernel where it can, gives what
// reads and writes of 40,000-byte chunks would: from the position the
// archive's reader stands at (behind its read-ahead), stopping at a chunk
// that comes short at the end of the archive or is written short on a full
// disk, with the file holding just the chunks written; and the archive's
// position moves on by what was read.
TEST_F(FileTest, CopiesAsChunksOfReadsAndWritesWould) {
  std::string contents(300'000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 13 + i / 7);
  WriteFile("A.QXF", contents);
  constexpr std::uint32_t kChunk = 40'000;
  struct Case {
    const char* what;
    std::uint32_t start;      // where the copy starts, after a read of 26 bytes at 0
    std::uint32_t fileLimit;  // the file-size limit in bytes; 0 for none
    std::uint32_t chunks;
    std::uint32_t read;  // of the last chunk tried
    std::uint32_t written;
    std::uint32_t kept;  // the bytes in the file, and read from the archive
  };
  const Case cases[] = {
      {"inside the bytes read ahead", 21, 0, 3, 20'000, 20'000, 100'000},
      {"beyond them", 150'000, 0, 3, 20'000, 20'000, 100'000},
      {"across the end of the archive", 250'000, 0, 1, 10'000, 10'000, 50'000},
      {"up to the end of the archive at a chunk's end", 220'000, 0, 2, 0, 0, 80'000},
      {"onto a full disk", 1'000, 50'000, 1, 40'000, 10'000, 50'000},
      // Where the archive's position and the file's lie alike within a page,
      // the kernel copies.
      {"inside the kernel", 8'192, 0, 3, 20'000, 20'000, 100'000},
      {"inside the kernel, across the end of the archive", 204'800, 0, 2, 15'200, 15'200, 95'200},
      {"inside the kernel, onto a full disk", 4'096, 50'000, 1, 40'000, 10'000, 50'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PosixDos dos;
    Raised raised;
    dos.SetCriticalErrorVector(raised.Vector());
    Handle archive = 0;
    Handle output = 0;
    ASSERT_TRUE(dos.OpenForReading("A.QXF", archive));
    ASSERT_TRUE(dos.Create("OUT", output));
    char header[26];
    std::uint32_t count = 0;
    ASSERT_TRUE(dos.Read(archive, header, sizeof header, count));
    ASSERT_TRUE(dos.Seek(archive, static_cast<std::int64_t>(c.start) - 26, SeekOrigin::Current));
    std::string buffer(kChunk, '\0');
    std::uint32_t chunks = 0;
    std::uint32_t read = 0;
    std::uint32_t written = 0;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto disposition = std::signal(SIGXFSZ, SIG_IGN);
    if (c.fileLimit != 0) {
      rlimit tight = saved;
      tight.rlim_cur = c.fileLimit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    }
    const bool copied =
        dos.Copy(archive, output, buffer.data(), kChunk, 100'000, chunks, read, written);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, disposition);
    EXPECT_TRUE(copied);
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(written, c.written);
    EXPECT_TRUE(raised.codes.empty());
    // The archive reads on after the bytes copied, and moves back.
    const std::uint32_t end = c.start + c.kept + (c.read - c.written);
    ASSERT_TRUE(dos.Read(archive, header, sizeof header, count));
    EXPECT_EQ(std::string(header, count), contents.substr(end, 26));
    ASSERT_TRUE(dos.Seek(archive, c.start, SeekOrigin::Start));
    ASSERT_TRUE(dos.Read(archive, header, sizeof header, count));
    EXPECT_EQ(std::string(header, count), contents.substr(c.start, 26));
    EXPECT_TRUE(dos.Close(output));
    EXPECT_TRUE(dos.Close(archive));
    EXPECT_TRUE(ReadFile("OUT") == contents.substr(c.start, c.kept));
  }
}

TEST_F(FileTest, SetsAndGetsTheDateAndTime) {
  PosixDos dos;
  Handle handle = 0;
  ASSERT_TRUE(dos.Create("F", handle));
  const DosDateTime stamp = Stamp(2024, 6, 15, 13, 45, 30);
  ASSERT_TRUE(dos.SetDateTime(handle, stamp));
  ASSERT_TRUE(dos.Close(handle));

  struct stat info {};
  ASSERT_EQ(stat("F", &info), 0);
  EXPECT_EQ(info.st_mtime, TimeFromDosDateTime(stamp));
  EXPECT_EQ(info.st_atime, TimeFromDosDateTime(stamp));

  DosDateTime read;
  ASSERT_TRUE(dos.OpenForReading("F", handle));
  ASSERT_TRUE(dos.GetDateTime(handle, read));
  EXPECT_EQ(read, stamp);

  // Stamps outside the calendar are set without failing.
  for (const DosDateTime odd :
       {DosDateTime{0, 0}, DosDateTime{0xFFFF, 0xFFFF}, Stamp(1990, 13, 0, 24, 60, 62)}) {
    EXPECT_TRUE(dos.SetDateTime(handle, odd));
  }
  EXPECT_TRUE(dos.Close(handle));
}

TEST(PosixDosTest, HandsOutAWritableWorkArea) {
  PosixDos dos;
  void* block = dos.AllocateWorkArea();
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xA5, kWorkAreaBytes);  // the sanitizers check the size
  dos.FreeWorkArea(block);
}

TEST(PosixDosTest, JoinsTheArgumentsIntoTheCommandTail) {
  EXPECT_EQ(PosixDos({"DATA", "/S", "*.TXT"}).CommandTail(), "DATA /S *.TXT");
  EXPECT_EQ(PosixDos().CommandTail(), "");
  char program[] = "briskout", archive[] = "data", view[] = "/v";
  char* argv[] = {program, archive, view, nullptr};
  EXPECT_EQ(PosixDos(3, argv).CommandTail(), "data /v");
}

}  // namespace
}  // namespace briskout::platform
