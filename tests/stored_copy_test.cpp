// The stored copy: chunks of 40,000 bytes, every method byte but 13, and an
// archive that ends before the entry's size.
#include <gtest/gtest.h>

#include "archive/library.h"
#include "archive/reader.h"
#include "archive/watched_dos.h"
#include "tests/support/fake_dos.h"
#include "tests/support/unpack_all.h"
#include "writer/archive_writer.h"

namespace briskout {
namespace {

using archive::Library;
using archive::StatusCode;
using testing::FakeDos;
using writer::Archive;
using writer::Member;
using Op = FakeDos::Op;

std::string Pattern(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

using testing::UnpackAll;

TEST(StoredCopy, MovesFortyThousandByteChunks) {
  struct Case {
    std::size_t size;
    std::vector<std::uint32_t> chunks;
  };
  const std::vector<Case> cases = {
      {40'000, {40'000}},
      {40'001, {40'000, 1}},
      {100'000, {40'000, 40'000, 20'000}},
      {1, {1}},
      // Large enough for the platform's copy, which moves the same chunks.
      {300'000, {40'000, 40'000, 40'000, 40'000, 40'000, 40'000, 40'000, 20'000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FakeDos dos;
    const std::string contents = Pattern(c.size);
    ASSERT_EQ(UnpackAll(dos, WriteArchive(Archive("", {Member("S", contents)}))), 0);
    EXPECT_TRUE(dos.FileAt("S").bytes == contents);
    std::vector<std::uint32_t> reads;
    for (const auto& call : dos.CallsOf(Op::Read)) {
      if (call.requested != 6 && call.requested != 26) reads.push_back(call.requested);
    }
    EXPECT_EQ(reads, c.chunks);
    std::vector<std::uint32_t> writes;
    for (const auto& call : dos.CallsOf(Op::Write)) writes.push_back(call.requested);
    EXPECT_EQ(writes, c.chunks);
  }
}

// A member large enough for the platform's copy fails the way the chunks
// of a smaller one do: in its third chunk here.
TEST(StoredCopy, LargeMemberFailsChunkByChunk) {
  using Kind = FakeDos::FaultKind;
  struct Case {
    const char* what;
    FakeDos::Fault fault;
    StatusCode status;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"a failed read", {Op::Read, 5, Kind::Fail}, -4, 80'000},
      {"a read that gives nothing", {Op::Read, 5, Kind::Short, 0}, -4, 80'000},
      {"a failed write", {Op::Write, 3, Kind::Fail}, -4, 80'000},
      {"a full disk", {Op::Write, 3, Kind::Short, 1'000}, -9, 81'000},
      {"a device error in a write", {Op::Write, 3, Kind::DeviceError, 0, 10}, -10, 80'000},
  };
  const std::string contents = Pattern(300'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    // The archive's header and the entry's header are the first two reads.
    dos.Inject(c.fault);
    EXPECT_EQ(UnpackAll(dos, WriteArchive(Archive("", {Member("S", contents)}))), c.status);
    EXPECT_TRUE(dos.FileAt("S").bytes == contents.substr(0, c.kept));
    EXPECT_EQ(dos.FileAt("S").stamp, platform::DosDateTime{});
    // Nothing follows the failing operation but the closes.
    EXPECT_EQ(dos.log.back().op, Op::Close);
  }
}

// A sink whose file takes the copy of a large member: it is told how many
// bytes reached the file, and may say that the copy's writing failed (a
// platform that kept the errno of a write that came short).
class CopyTakingSink : public archive::OutputSink {
 public:
  CopyTakingSink(FakeDos& dos, platform::Handle file, StatusCode writing)
      : dos_(dos), file_(file), writing_(writing) {}
  StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    std::uint32_t written = 0;
    if (!dos_.Write(file_, bytes, count, written)) return archive::kReadWriteError;
    return written < count ? archive::kDiskFull : archive::kSuccess;
  }
  StatusCode Finish(platform::DosDateTime) override {
    finished = true;
    return archive::kSuccess;
  }
  platform::Handle File() const override { return file_; }
  StatusCode Copied(std::uint32_t bytes) override {
    told.push_back(bytes);
    return writing_;
  }
  std::vector<std::uint32_t> told;
  bool finished = false;

 private:
  FakeDos& dos_;
  platform::Handle file_;
  StatusCode writing_;
};

TEST(StoredCopy, TheSinkIsToldWhatReachedItsFile) {
  using Kind = FakeDos::FaultKind;
  struct Case {
    const char* what;
    std::optional<FakeDos::Fault> fault;
    std::size_t archiveBytes;  // of the member's data; all when 0
    StatusCode writing;        // what the sink says of the copy's writing
    StatusCode status;
    std::uint32_t told;
  };
  const std::vector<Case> cases = {
      {"all of it", std::nullopt, 0, 0, 0, 300'000},
      {"a full disk in the third chunk", FakeDos::Fault{Op::Write, 3, Kind::Short, 1'000}, 0, 0, -9,
       81'000},
      {"a failed read in the third chunk", FakeDos::Fault{Op::Read, 3, Kind::Fail}, 0, 0, -4,
       80'000},
      {"the archive ending inside a chunk", std::nullopt, 95'000, 0, -4, 95'000},
      // The sink's word on the writing is the member's outcome.
      {"a write the sink saw fail", FakeDos::Fault{Op::Write, 3, Kind::Fail}, 0, -4, -4, 80'000},
      {"a full disk the sink saw", FakeDos::Fault{Op::Write, 3, Kind::Fail}, 0, -9, -9, 80'000},
  };
  const std::string contents = Pattern(300'000);
  const std::string whole = WriteArchive(Archive("", {Member("S", contents)}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    dos.PutFile("A.QXF", c.archiveBytes == 0
                             ? whole
                             : whole.substr(0, whole.size() - contents.size() + c.archiveBytes));
    archive::CriticalErrorRecord record;
    archive::WatchedDos watched(dos, record);
    archive::Reader reader(watched);
    ASSERT_EQ(reader.Open("A.QXF"), 0);
    ASSERT_EQ(reader.NextEntry(), 0);
    platform::Handle out = 0;
    ASSERT_TRUE(dos.Create("OUT", out));
    if (c.fault) dos.Inject(*c.fault);
    CopyTakingSink sink(dos, out, c.writing);
    archive::ExpansionMemory memory;
    EXPECT_EQ(reader.Expand(memory, sink), c.status);
    EXPECT_EQ(sink.told, std::vector<std::uint32_t>{c.told});
    EXPECT_TRUE(dos.FileAt("OUT").bytes == contents.substr(0, c.told));
    EXPECT_EQ(sink.finished, c.status == 0);
  }
}

TEST(StoredCopy, EveryMethodButThirteenIsStored) {
  for (int method : {0, 1, 12, 14, 255}) {
    SCOPED_TRACE(method);
    FakeDos dos;
    Member member("M", "stored bytes", static_cast<std::uint8_t>(method));
    ASSERT_EQ(UnpackAll(dos, WriteArchive(Archive("", {member}))), 0);
    EXPECT_EQ(dos.FileAt("M").bytes, "stored bytes");
    EXPECT_EQ(dos.FileAt("M").stamp, (platform::DosDateTime{member.date, member.time}));
  }
}

TEST(StoredCopy, ArchiveEndingEarlyKeepsTheBytesCopied) {
  const std::string contents = Pattern(100'000);
  const std::string whole = WriteArchive(Archive("", {Member("S", contents)}));
  const std::size_t dataStart = whole.size() - contents.size();
  for (std::size_t kept : {95'000u, 30'000u, 40'000u}) {
    SCOPED_TRACE(kept);
    FakeDos dos;
    EXPECT_EQ(UnpackAll(dos, whole.substr(0, dataStart + kept)), -4);
    EXPECT_TRUE(dos.FileAt("S").bytes == contents.substr(0, kept));
    EXPECT_EQ(dos.FileAt("S").stamp, platform::DosDateTime{});
  }
}

}  // namespace
}  // namespace briskout
