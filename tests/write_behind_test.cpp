// The write-behind under created files: the pieces it gathers and the
// system calls it makes, over a sink that logs every call and can fill up
// or fail; and the real program, whose partial files and statuses must be
// those of writing each piece at once.
#include "platform/write_behind.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fake_dos.h"
#include "tests/support/run_program.h"
#include "tests/support/unpack_all.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout::testing {
namespace {

namespace fs = std::filesystem;
using platform::ByteSink;
using platform::WriteBehind;
constexpr std::uint32_t kBytes = WriteBehind::kBytes;

// A file in memory that takes `room` bytes at most (then ENOSPC), or fails
// with EIO at the write whose range touches `badByte`.
class FakeSink : public ByteSink {
 public:
  std::int64_t Write(const void* bytes, std::uint32_t count) override {
    calls.push_back(count);
    if (badByte < file.size() + count) {
      errno = EIO;
      return -1;
    }
    const std::size_t fits = std::min<std::size_t>(count, room - std::min(room, file.size()));
    if (fits == 0) {
      errno = ENOSPC;
      return -1;
    }
    file.append(static_cast<const char*>(bytes), fits);
    return static_cast<std::int64_t>(fits);
  }

  std::string file;
  std::size_t room = ~std::size_t{0};
  std::size_t badByte = ~std::size_t{0};
  std::vector<std::uint32_t> calls;
};

std::string Pattern(std::size_t count, unsigned seed = 0) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251 + seed);
  return bytes;
}

TEST(WriteBehind, GathersPiecesIntoWholeBuffers) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> pieces;
    std::vector<std::uint32_t> calls;  // the writes that reach the file, the flush's last
  };
  const std::vector<Case> cases = {
      {"pieces of an LZW member",
       std::vector<std::uint32_t>(50, 6'689),
       {kBytes, kBytes, 50 * 6'689 - 2 * kBytes}},
      {"a piece across the buffer's end", {kBytes - 10, 30}, {kBytes, 20}},
      {"whole buffers' worth straight through, the rest held",
       {3 * kBytes + 5, 7},
       {3 * kBytes, 12}},
      {"held bytes first, then whole buffers' worth", {100, 2 * kBytes}, {kBytes, kBytes, 100}},
      {"one small piece", {1}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSink sink;
    WriteBehind behind;
    behind.Start(true);
    std::string expected;
    for (std::uint32_t piece : c.pieces) {
      const std::string bytes = Pattern(piece, static_cast<unsigned>(expected.size()));
      std::uint32_t written = 0;
      ASSERT_TRUE(behind.Write(sink, bytes.data(), piece, written));
      EXPECT_EQ(written, piece);
      expected += bytes;
    }
    bool full = true;
    ASSERT_TRUE(behind.Flush(sink, full));
    EXPECT_FALSE(full);
    EXPECT_FALSE(behind.Holding());
    EXPECT_EQ(sink.calls, c.calls);
    EXPECT_TRUE(sink.file == expected);
  }
}

TEST(WriteBehind, StraightThroughWhenNotGathered) {
  FakeSink sink;
  WriteBehind behind;
  behind.Start(false);
  std::uint32_t written = 0;
  ASSERT_TRUE(behind.Write(sink, "abc", 3, written));
  EXPECT_EQ(sink.calls, std::vector<std::uint32_t>{3});
}

// A full disk or a failure is met by the call that writes the bytes held,
// and reported there; the file keeps what fitted, and nothing held is
// written afterwards.
TEST(WriteBehind, AFailureIsThatOfTheCallThatMeetsIt) {
  struct Case {
    const char* what;
    std::size_t room;
    std::size_t badByte;
    std::size_t failingPiece;  // the piece whose write meets it; 20 for the flush
    std::uint32_t written;     // that piece's bytes counted as written
    bool fails;                // else a full disk
    std::size_t kept;          // the file's length
  };
  constexpr std::uint32_t kPiece = 10'000;  // 13 pieces and a part fill a buffer
  const std::size_t none = ~std::size_t{0};
  const std::vector<Case> cases = {
      {"a full disk in the bytes held before the piece", 50'000, none, 13, 0, false, 50'000},
      {"a full disk inside the piece", kBytes - 1'000, none, 13, 72, false, kBytes - 1'000},
      {"a full disk at the flush", 150'000, none, 20, 0, false, 150'000},
      {"a failing write", none, 3 * kPiece, 13, 0, true, 0},
      {"a failing write at the flush", none, 150'000, 20, 0, true, kBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSink sink;
    sink.room = c.room;
    sink.badByte = c.badByte;
    WriteBehind behind;
    behind.Start(true);
    const std::string bytes = Pattern(20 * kPiece);
    std::size_t failedAt = 20;
    for (std::size_t piece = 0; piece < 20; ++piece) {
      std::uint32_t written = 0;
      errno = 0;
      const bool wrote = behind.Write(sink, bytes.data() + piece * kPiece, kPiece, written);
      if (wrote && written == kPiece) continue;
      failedAt = piece;
      EXPECT_EQ(wrote, !c.fails);
      if (wrote) {
        EXPECT_EQ(written, c.written);
      } else {
        EXPECT_EQ(errno, EIO);
      }
      break;
    }
    EXPECT_EQ(failedAt, c.failingPiece);
    bool full = false;
    if (failedAt == 20) {
      EXPECT_EQ(behind.Flush(sink, full), !c.fails);
      EXPECT_EQ(full, !c.fails);
    }
    EXPECT_FALSE(behind.Holding());
    ASSERT_EQ(sink.file.size(), c.kept);
    EXPECT_TRUE(sink.file == bytes.substr(0, c.kept));
  }
}

// --- The real program. ---

const std::string kBanner = "BRISKOUT 1.0  QXF archive extractor\r\n\r\n";
const std::string kDecompressing = "Decompressing DATA.QXF\r\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Text(std::size_t count) {
  std::string text;
  for (unsigned i = 0; text.size() < count; ++i) {
    text += "line " + std::to_string(i * 7919 % 1000) + " of a member that fails\r\n";
  }
  text.resize(count);
  return text;
}

// A member whose code stream names an undefined code `at` codes in.
writer::Member Damaged(std::size_t at) {
  const std::string text = Text(2'000'000);
  std::vector<std::uint16_t> codes = writer::LzwCodes(text);
  codes.at(at) = 8'191;  // above the next code wherever it stands
  writer::Member member("BIG.TXT", text, writer::kLzwMethodByte);
  member.data = writer::PackLzwCodes(codes);
  return member;
}

// The file that a member leaves when it fails is the one that writing at
// each point of the decoder's rhythm leaves; a full disk met before the
// damage is the member's failure.
TEST(WriteBehind, TheProgramLeavesThePartialFileOfEachWriteAtOnce) {
  struct Case {
    const char* what;
    std::size_t damagedCode;
    std::size_t mostWritten;  // the bytes written before the damage, at most
    std::uint32_t fileLimit;  // 0 for none
    const char* message;
  };
  constexpr std::size_t kEarly = 5'000;
  constexpr std::size_t kLate = 60'000;
  const std::vector<Case> cases = {
      {"damage within the first buffer", kEarly, kBytes, 0, "File read/write error"},
      {"damage after several buffers", kLate, ~std::size_t{0}, 0, "File read/write error"},
      {"a full disk before the damage", kEarly, kBytes, 20'000, "Write attempt failed (disk full)"},
      {"a full disk before the damage, several buffers in", kLate, ~std::size_t{0}, 300'000,
       "Write attempt failed (disk full)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = writer::WriteArchive(writer::Archive("", {Damaged(c.damagedCode)}));
    // Each write made at once, on the in-memory platform.
    FakeDos dos;
    EXPECT_EQ(UnpackAll(dos, archive), -4);
    std::string expected = dos.FileAt("BIG.TXT").bytes;
    ASSERT_GT(expected.size(), 0u);
    ASSERT_LE(expected.size(), c.mostWritten);
    if (c.damagedCode == kLate) {
      ASSERT_GT(expected.size(), 3 * kBytes);
    }
    if (c.fileLimit != 0) {
      ASSERT_LT(c.fileLimit, expected.size());
      expected.resize(c.fileLimit);
    }

    ScratchDirectory directory;
    directory.Put("DATA.QXF", archive);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (c.fileLimit != 0) {
      rlimit tight = saved;
      tight.rlim_cur = c.fileLimit;  // the program inherits it; the test writes nothing meanwhile
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    }
    const ProgramResult result = RunProgram(BRISKOUT_EXECUTABLE, {"DATA"}, "", directory.Path());
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result.output, kBanner + kDecompressing + "DATA.QXF: " + c.message + "\r\n");
    const std::string kept = ReadFile(directory.Path() / "BIG.TXT");
    EXPECT_EQ(kept.size(), expected.size());
    EXPECT_TRUE(kept == expected);
  }
}

}  // namespace
}  // namespace briskout::testing
