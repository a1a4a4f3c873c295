// A file read forward only answers the moves of a reader: back over the
// bytes it keeps, forward by reading on, past the end as a file does.
#include "platform/forward_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace briskout::platform {
namespace {

constexpr std::size_t kKept = ForwardStream::kKeptBytes;

std::string Bytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 31 + i / 251);
  return bytes;
}

// A pipe would hold only 64 KiB; a file read through the stream is read
// forward all the same.
class ForwardStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(data_.data(), 1, data_.size(), file), data_.size());
    std::fflush(file);
    fd_ = dup(fileno(file));
    std::fclose(file);
    ASSERT_EQ(lseek(fd_, 0, SEEK_SET), 0);
  }
  void TearDown() override { close(fd_); }

  // Reads `count` bytes at the stream's position and checks them.
  void ExpectRead(ForwardStream& stream, std::uint64_t at, std::uint32_t count) {
    std::string got(count, '\0');
    std::uint32_t bytesRead = 0;
    ASSERT_TRUE(stream.Read(got.data(), count, bytesRead));
    const std::size_t expected =
        at >= data_.size() ? 0 : std::min<std::size_t>(count, data_.size() - at);
    ASSERT_EQ(bytesRead, expected) << "at " << at;
    if (bytesRead != 0) {
      EXPECT_EQ(got.substr(0, bytesRead), data_.substr(static_cast<std::size_t>(at), bytesRead))
          << "at " << at;
    }
  }

  const std::string data_ = Bytes(3 * kKept + 1000);
  int fd_ = -1;
};

TEST_F(ForwardStreamTest, MovesBackOverWhatItKeeps) {
  ForwardStream stream(fd_);
  ExpectRead(stream, 0, 26);
  ASSERT_TRUE(stream.MoveTo(15));  // the data after a short header
  ExpectRead(stream, 15, 416);     // partly kept, partly new
  // A whole window back from the furthest byte read is still kept.
  ExpectRead(stream, 431, static_cast<std::uint32_t>(2 * kKept));
  const std::uint64_t end = 431 + 2 * kKept;
  ASSERT_TRUE(stream.MoveTo(end - kKept));
  ExpectRead(stream, end - kKept, 100);
  // From the end, the start is long gone.
  ASSERT_TRUE(stream.MoveTo(data_.size()));
  errno = 0;
  EXPECT_FALSE(stream.MoveTo(0));
  EXPECT_EQ(errno, ESPIPE);
}

// Read block by block, as the decoder does: at every point a whole window
// back is still there.
TEST_F(ForwardStreamTest, KeepsAWindowBehindEveryRead) {
  ForwardStream stream(fd_);
  for (std::uint64_t at = 0; at + 416 <= data_.size(); at += 416) {
    ExpectRead(stream, at, 416);
    const std::uint64_t back = at + 416 >= kKept ? at + 416 - kKept : 0;
    ASSERT_TRUE(stream.MoveTo(back)) << at;
    ExpectRead(stream, back, 1);
    ASSERT_TRUE(stream.MoveTo(at + 416));
  }
}

TEST_F(ForwardStreamTest, MovesForwardByReadingOnAndPastTheEnd) {
  ForwardStream stream(fd_);
  ASSERT_TRUE(stream.MoveTo(kKept + 7));
  ExpectRead(stream, kKept + 7, 10);
  // What was passed over in the move is kept like what was read.
  ASSERT_TRUE(stream.MoveTo(100));
  ExpectRead(stream, 100, 10);
  ASSERT_TRUE(stream.MoveTo(data_.size() - 5));
  ExpectRead(stream, data_.size() - 5, 40'000);  // a short read at the end
  ASSERT_TRUE(stream.MoveTo(data_.size() + 50));
  ExpectRead(stream, data_.size() + 50, 10);  // nothing beyond the end
  EXPECT_EQ(stream.Position(), data_.size() + 50);
}

}  // namespace
}  // namespace briskout::platform
