// The salvage walk and expansion when the archive's own reads and moves
// fail: every read and every seek of a salvage of a damaged archive fails
// in turn, outright and short, and each run must end with a status, never
// more than a member's bytes, and no handle open.
#include "archive/salvage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/expansion_memory.h"
#include "archive/lzw_cycles.h"
#include "tests/support/archive_layout.h"
#include "tests/support/fake_dos.h"
#include "tests/support/sample_data.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout {
namespace {

using testing::FakeDos;
using Op = FakeDos::Op;

class CountingSink : public archive::OutputSink {
 public:
  archive::StatusCode Write(const std::uint8_t*, std::uint32_t count) override {
    written += count;
    return archive::kSuccess;
  }
  archive::StatusCode Finish(platform::DosDateTime) override { return archive::kSuccess; }
  std::uint64_t written = 0;
};

// Stored and LZW members, the second's link broken and a stretch of the
// third's data turned to noise.
std::string DamagedArchive() {
  const std::vector<writer::Member> members = {
      writer::Member("A.TXT", testing::WordText(3'000, 1)),
      writer::Member("B.TXT", testing::WordText(30'000, 2), writer::kLzwMethodByte),
      writer::Member("C.BIN", testing::WordText(60'000, 3), writer::kLzwMethodByte),
      writer::Member("D.TXT", "the last"),
  };
  std::string bytes = writer::WriteArchive(writer::Archive("", members));
  const std::vector<std::uint64_t> offsets = testing::EntryOffsets(bytes);
  for (unsigned b = 0; b < 4; ++b) bytes[offsets[1] + b] = '\xFF';
  const std::string noise = testing::RandomBytes(300, 4);
  bytes.replace((offsets[2] + offsets[3]) / 2, noise.size(), noise);
  return bytes;
}

struct Outcome {
  archive::StatusCode status = archive::kSuccess;
  int members = 0;
  std::vector<std::uint64_t> offsets;  // of the entries reached
};

// A salvage of the whole archive, as far as it gets.
Outcome Salvage(FakeDos& dos, std::size_t size) {
  archive::CriticalErrorRecord record;
  archive::WatchedDos watched(dos, record);
  archive::ExpansionMemory memory;
  Outcome run;
  archive::Reader reader(watched);
  if ((run.status = reader.Open("A.QXF")) != archive::kSuccess) return run;
  archive::SalvageWalk walk(reader, size);
  std::uint64_t previousEnd = 0;
  for (int step = 0; step < 100; ++step) {
    bool reached = false;
    if ((run.status = walk.Next(reached)) != archive::kSuccess || !reached) return run;
    ++run.members;
    run.offsets.push_back(reader.EntryOffset());
    // Found headers never overlap: each lies after the data of the one
    // before, and its own data after its header.
    EXPECT_GE(reader.EntryOffset(), previousEnd);
    EXPECT_GE(walk.DataEnd(), reader.DataOffset());
    previousEnd = walk.DataEnd();
    CountingSink sink;
    archive::SalvagedData found;
    run.status = archive::ExpandSalvaging(reader, memory, sink, walk.Bounds(), found);
    if (!found.runsLong) {
      EXPECT_LE(found.written, reader.Entry().size);
    }
    if (run.status != archive::kSuccess) return run;
  }
  ADD_FAILURE() << "the walk did not end";
  return run;
}

TEST(Salvage, EndsWithAStatusWhenAnyReadOrSeekFails) {
  const std::string bytes = DamagedArchive();
  FakeDos clean;
  clean.PutFile("A.QXF", bytes);
  const Outcome whole = Salvage(clean, bytes.size());
  ASSERT_EQ(whole.status, archive::kSuccess);
  ASSERT_EQ(whole.members, 4);
  for (const Op op : {Op::Read, Op::Seek}) {
    const std::size_t calls = clean.CallsOf(op).size();
    for (std::size_t n = 1; n <= calls; ++n) {
      for (const FakeDos::FaultKind kind : {FakeDos::FaultKind::Fail, FakeDos::FaultKind::Short}) {
        if (op == Op::Seek && kind == FakeDos::FaultKind::Short) continue;
        SCOPED_TRACE(std::string(op == Op::Read ? "read " : "seek ") + std::to_string(n) +
                     (kind == FakeDos::FaultKind::Fail ? " fails" : " comes back short"));
        FakeDos dos;
        dos.PutFile("A.QXF", bytes);
        dos.Inject({op, static_cast<int>(n), kind, 5});
        const Outcome run = Salvage(dos, bytes.size());
        EXPECT_TRUE(run.status == archive::kSuccess || run.status == archive::kReadWriteError ||
                    run.status == archive::kMagicNotFound)
            << run.status;
        EXPECT_LE(run.members, 4);
        EXPECT_EQ(dos.OpenHandleCount(), 0);
      }
    }
  }
}

void PutLittle32(std::string& bytes, std::uint64_t at, std::uint32_t value) {
  for (unsigned b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(value >> (8 * b));
}

TEST(Salvage, ReachesEachEntryOnceAndNeverInsideAnother) {
  // An entry whose next is its own offset, and one whose next points into
  // its own header: both point back, and the walk scans on from their data.
  const std::vector<writer::Member> members = {writer::Member("A.TXT", "alpha"),
                                               writer::Member("B.TXT", testing::WordText(500, 1)),
                                               writer::Member("C.TXT", "the end")};
  const std::string intact = writer::WriteArchive(writer::Archive("", members));
  const std::vector<std::uint64_t> offsets = testing::EntryOffsets(intact);
  std::string toItself = intact;
  PutLittle32(toItself, offsets[1], static_cast<std::uint32_t>(offsets[1]));
  std::string intoItsHeader = intact;
  PutLittle32(intoItsHeader, offsets[1], static_cast<std::uint32_t>(offsets[1] + 5));
  // Found by fuzzing: a header found by scanning whose next points into its
  // own header, where the bytes read as another header; the data of the
  // first would have ended before it began.
  const unsigned char fuzzed[] = {
      0x51, 0x70, 0x56, 0x78, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0xca, 0xff, 0xff, 0xff,
      0x00, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x26, 0x00, 0xdf, 0x00, 0x02, 0xff, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2f, 0x00, 0x01, 0x00,
      0x00, 0x00, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8b, 0x34, 0x00, 0x00, 0x00, 0x00,
      0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x04, 0xd3};
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::uint64_t> reached;
  };
  const std::vector<Case> cases = {
      {"next at its own offset", toItself, offsets},
      {"next into its own header", intoItsHeader, offsets},
      {"found by fuzzing",
       std::string(reinterpret_cast<const char*>(fuzzed), sizeof fuzzed),
       {6, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    dos.PutFile("A.QXF", c.bytes);
    const Outcome run = Salvage(dos, c.bytes.size());
    EXPECT_EQ(run.status, archive::kSuccess);
    EXPECT_EQ(run.offsets, c.reached);
  }
}

// An entry header as its bytes: stored unless `method` is 13.
std::string HeaderBytes(std::uint32_t next, std::uint32_t size, const std::string& name,
                        std::uint8_t method = 0) {
  std::string header(12, '\0');
  PutLittle32(header, 0, next);
  const std::uint32_t stamp =
      writer::DosTime(12, 0, 0) | std::uint32_t{writer::DosDate(1992, 5, 17)} << 16;
  PutLittle32(header, 4, stamp);
  PutLittle32(header, 8, size);
  return header + name + '\0' + static_cast<char>(method);
}

TEST(Salvage, TakesNoLookAlikeInBinaryDataForAMember) {
  // Behind an entry whose link points past the end of the file, 3 MiB of
  // noise with headers planted in it: what binary data holds, and members
  // that the scan must still find. A window of the scan holds 1 MiB.
  constexpr std::uint64_t kNoise = 3 * 1024 * 1024;
  const std::string first =
      "QpVx" + std::string(2, '\0') + HeaderBytes(0xFFFF'FFF0u, 0, "BROKEN.LNK");
  const std::uint64_t noiseAt = first.size();
  const std::uint64_t fileSize = noiseAt + kNoise;
  struct Planted {
    std::uint64_t at;
    std::string bytes;
  };
  // A stored member marked the last, at `at`, whose data ends 1,000 bytes
  // before the end of the file, followed by `after`.
  auto lastBefore = [&](std::uint64_t at, std::string after) {
    const std::string header = HeaderBytes(0, 0, "LAST.DAT");
    std::string bytes = header;
    PutLittle32(bytes, 8, static_cast<std::uint32_t>(fileSize - 1'000 - at - header.size()));
    return std::vector<Planted>{{at, bytes}, {fileSize - 1'000, std::move(after)}};
  };
  // A stored header with a `next` into the noise, whose size ends at `then`.
  const std::uint64_t aAt = noiseAt + 100'000;
  const std::string aHeader = HeaderBytes(static_cast<std::uint32_t>(aAt + 5'000), 0, "ABC.DAT");
  const std::uint64_t bAt = aAt + aHeader.size() + 50'000;
  auto endingAt = [&](std::string then, bool last = false) {
    std::string header = aHeader;
    PutLittle32(header, 8, 50'000);
    if (last) PutLittle32(header, 0, 0);
    return std::vector<Planted>{{aAt, header}, {bAt, std::move(then)}};
  };
  std::string records;
  for (char c = 'A'; c <= 'Z'; ++c)
    records += HeaderBytes(0, 4, std::string("Q") + c) + "\x01\x02\x03\x04";
  const std::uint64_t far = noiseAt + 1'500'000;  // its window does not reach the end
  const std::uint64_t near = fileSize - 200'000;
  const std::string padding(1'000, '\x1a');
  const std::string other = testing::RandomBytes(1'000, 31);
  struct Case {
    const char* what;
    std::vector<Planted> planted;
    std::vector<std::uint64_t> reached;
  };
  const std::vector<Case> cases = {
      {"records that read as headers of four bytes, each marked the last",
       {{noiseAt + 200'000, records}},
       {6}},
      {"a header whose size ends where one says too little",
       endingAt(HeaderBytes(0, 100, "B.DAT")),
       {6}},
      {"a header whose size ends where one stands out",
       endingAt(HeaderBytes(0, static_cast<std::uint32_t>(fileSize - bAt - 15), "B")),
       {6, aAt, bAt}},
      {"a header marked the last whose size ends where one stands out",
       endingAt(HeaderBytes(0, static_cast<std::uint32_t>(fileSize - bAt - 15), "B"), true),
       {6, bAt}},
      {"a last member padded to the end of the file", lastBefore(far, padding), {6, far}},
      {"a last member with other bytes after it", lastBefore(far, other), {6}},
      {"a last member padded to the end, in the window",
       lastBefore(near, std::string(1'000, '\0')),
       {6, near}},
      {"a last member with other bytes after it, in the window", lastBefore(near, other), {6}},
  };
  const std::string noise = testing::RandomBytes(kNoise, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = first + noise;
    for (const Planted& planted : c.planted)
      bytes.replace(planted.at, planted.bytes.size(), planted.bytes);
    ASSERT_EQ(bytes.size(), fileSize);
    FakeDos dos;
    dos.PutFile("A.QXF", bytes);
    const Outcome run = Salvage(dos, bytes.size());
    EXPECT_EQ(run.status, archive::kSuccess);
    EXPECT_EQ(run.offsets, c.reached);
  }
}

class StringSink : public archive::OutputSink {
 public:
  archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    text.append(reinterpret_cast<const char*>(bytes), count);
    return archive::kSuccess;
  }
  archive::StatusCode Finish(platform::DosDateTime) override { return archive::kSuccess; }
  std::string text;
};

TEST(Salvage, AStartOnTheGridIsJudgedOnItsFirstThreeBlocks) {
  // Before cycle 6 of an LZW member, the first three blocks of another
  // cycle with one code made to name the entry that it would itself
  // define: a code that stands for nothing yet, in the 9-bit block or in
  // either 10-bit one. The grid's start is no cycle start; the real one
  // follows those bytes, and every cycle of the member comes out.
  const std::string contents = testing::WordText(1'000'000, 5);
  const std::vector<std::uint16_t> codes = writer::LzwCodes(contents);
  const std::vector<writer::Member> members = {
      writer::Member("A.TXT", "alpha"), writer::Member("B.TXT", contents, writer::kLzwMethodByte),
      writer::Member("Z.TXT", "zed")};
  const std::string intact = writer::WriteArchive(writer::Archive("", members));
  const std::uint64_t data = testing::DataOffset(intact, 1);
  const std::uint64_t sixth = data + 6 * archive::kLzwCycleBytes;
  for (const std::size_t bad : {100u, 300u, 767u}) {
    SCOPED_TRACE(bad);
    std::vector<std::uint16_t> blocks(codes.begin() + 3 * archive::kLzwCodesPerCycle,
                                      codes.begin() + 3 * archive::kLzwCodesPerCycle + 768);
    blocks[bad] = static_cast<std::uint16_t>(256 + bad);
    const std::string added = writer::PackLzwCodes(blocks);
    std::string bytes = intact;
    bytes.insert(sixth, added);
    FakeDos dos;
    dos.PutFile("A.QXF", bytes);
    archive::CriticalErrorRecord record;
    archive::WatchedDos watched(dos, record);
    archive::ExpansionMemory memory;
    archive::Reader reader(watched);
    ASSERT_EQ(reader.Open("A.QXF"), archive::kSuccess);
    archive::SalvageWalk walk(reader, bytes.size());
    bool reached = false;
    ASSERT_EQ(walk.Next(reached), archive::kSuccess);
    ASSERT_EQ(walk.Next(reached), archive::kSuccess);
    ASSERT_EQ(reader.Entry().Name(), "B.TXT");
    StringSink sink;
    archive::SalvagedData found;
    ASSERT_EQ(archive::ExpandSalvaging(reader, memory, sink, walk.Bounds(), found),
              archive::kSuccess);
    EXPECT_TRUE(sink.text == contents);
    // The cycle before ran over the bytes added, as far as its output tells.
    ASSERT_EQ(found.damage.size(), 1u);
    EXPECT_EQ(found.damage[0].from, sixth - archive::kLzwCycleBytes);
    EXPECT_EQ(found.damage[0].to, sixth + added.size());
  }
}

}  // namespace
}  // namespace briskout
