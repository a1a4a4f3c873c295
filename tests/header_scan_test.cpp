// Recognising entry headers without the chain: every header that the writer
// makes is found, and near-misses are refused for the rule they break.
#include "archive/header_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/format.h"
#include "tests/support/archive_layout.h"
#include "tests/support/sample_data.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout {
namespace {

std::string Text(std::size_t count) { return testing::WordText(count, 5); }

using archive::FindEntryHeader;
using archive::HeaderVerdict;
using archive::JudgeEntryHeader;
using archive::ScanWindow;
using testing::EntryOffsets;
using testing::RandomBytes;
using writer::Archive;
using writer::Member;
using writer::WriteArchive;

Member Lzw(std::string name, std::string contents) {
  return Member(std::move(name), std::move(contents), writer::kLzwMethodByte);
}

ScanWindow Whole(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0, bytes.size()};
}

TEST(HeaderScan, FindsEveryHeaderThatTheWriterMakes) {
  struct Case {
    const char* what;
    Archive archive;
    std::string after;  // bytes after the last entry
  };
  const std::vector<Case> cases = {
      {"stored members of every name length",
       {"a comment",
        {{"A", "alpha"},
         {"ABCDEFGH.TXT", Text(3'000)},
         {"NOEXT", RandomBytes(70'000, 1)},
         {"X.C", "int main;"}}},
       ""},
      {"LZW members, small and large",
       {"",
        {Lzw("ONE", "q"), Lzw("FIVE.TXT", "hello"), Lzw("TEXT.TXT", Text(200'000)),
         Lzw("RANDOM.BIN", RandomBytes(50'000, 2)), Lzw("RUN", std::string(40'000, 'z'))}},
       ""},
      {"empty members", {"", {{"EMPTY", ""}, Lzw("EMPTYLZW", ""), {"LAST", ""}}}, ""},
      {"names of code page 437 and of lower case, marks",
       {"",
        {{"\x80\x9a\xe1.\xfc", "x"}, {"readme.doc", "y"}, {"!#$%&'().-@^", "z"}, {"_`{}~.X", "w"}}},
       ""},
      {"padding after the last member",
       {"", {{"A", "alpha"}, {"B.TXT", Text(1'000)}}},
       std::string(128, '\x1a')},
      {"padding after a last LZW member",
       {"", {{"A", "alpha"}, Lzw("B.TXT", Text(1'000))}},
       std::string(128, '\x1a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = WriteArchive(c.archive) + c.after;
    const std::vector<std::uint64_t> offsets = EntryOffsets(bytes);
    std::uint64_t from = archive::kArchiveHeaderBytes;
    for (const std::uint64_t offset : offsets) {
      const auto judgement = JudgeEntryHeader(Whole(bytes), offset);
      EXPECT_EQ(judgement.verdict, HeaderVerdict::kPlausible)
          << "at " << offset << ", " << judgement.evidence << " bits";
      // On its own bytes alone, as when the entry after it is damaged.
      const std::uint32_t next =
          archive::ReadLittle32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
      const std::uint64_t alone = std::min<std::uint64_t>(
          archive::kHeaderScanLookahead, (next != 0 ? next : bytes.size()) - offset);
      const ScanWindow own{reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset, alone,
                           offset, bytes.size()};
      EXPECT_EQ(JudgeEntryHeader(own, offset).verdict, HeaderVerdict::kPlausible)
          << "alone at " << offset << ", " << JudgeEntryHeader(own, offset).evidence << " bits";
      // Nothing between the previous header and this one looks like one.
      EXPECT_EQ(FindEntryHeader(Whole(bytes), from, bytes.size()), offset);
      from = offset + 1;
    }
    EXPECT_EQ(FindEntryHeader(Whole(bytes), from, bytes.size()), std::nullopt);
  }
}

TEST(HeaderScan, RefusesNearMisses) {
  // Two entries: a stored one at offset 6 and an LZW one after it, whose
  // fields each case bends.
  const Archive good("", {Member("GOOD.TXT", "0123456789"), Lzw("NEXT.DAT", Text(5'000))});
  const std::string goodBytes = WriteArchive(good);
  struct Case {
    const char* what;
    Member first;  // in place of GOOD.TXT
    HeaderVerdict verdict;
  };
  auto with = [](std::string name, std::uint16_t date, std::uint16_t time) {
    return Member(std::move(name), "0123456789", date, time);
  };
  const std::uint16_t date = writer::DosDate(1992, 5, 17);
  const std::uint16_t time = writer::DosTime(13, 45, 8);
  std::vector<Case> cases = {
      {"the writer's header", with("GOOD.TXT", date, time), HeaderVerdict::kPlausible},
      {"a space in the name", with("GO OD.TXT", date, time), HeaderVerdict::kBadName},
      {"a control character", with("GO\x1b.TXT", date, time), HeaderVerdict::kBadName},
      {"a mark DOS refuses", with("GOOD*.TXT", date, time), HeaderVerdict::kBadName},
      {"nine characters before the dot", with("ABCDEFGHI", date, time), HeaderVerdict::kBadName},
      {"four after it", with("GOOD.TEXT", date, time), HeaderVerdict::kBadName},
      {"two dots", with("A.B.C", date, time), HeaderVerdict::kBadName},
      {"a leading dot", with(".TXT", date, time), HeaderVerdict::kBadName},
      {"a trailing dot", with("GOOD.", date, time), HeaderVerdict::kBadName},
      {"an empty name", with("", date, time), HeaderVerdict::kBadName},
      {"month 0", with("GOOD.TXT", writer::DosDate(1992, 1, 17) & 0xFE1F, time),
       HeaderVerdict::kBadDateTime},
      {"month 13", with("GOOD.TXT", writer::DosDate(1992, 13, 1), time),
       HeaderVerdict::kBadDateTime},
      {"day 0", with("GOOD.TXT", writer::DosDate(1992, 5, 0), time), HeaderVerdict::kBadDateTime},
      {"29 February of a leap year", with("GOOD.TXT", writer::DosDate(1992, 2, 29), time),
       HeaderVerdict::kPlausible},
      {"29 February of another year", with("GOOD.TXT", writer::DosDate(1993, 2, 29), time),
       HeaderVerdict::kBadDateTime},
      {"31 April", with("GOOD.TXT", writer::DosDate(1993, 4, 31), time),
       HeaderVerdict::kBadDateTime},
      {"the last second DOS holds",
       with("GOOD.TXT", writer::DosDate(2107, 12, 31), writer::DosTime(23, 59, 58)),
       HeaderVerdict::kPlausible},
      {"hour 24", with("GOOD.TXT", date, writer::DosTime(24, 0, 0)), HeaderVerdict::kBadDateTime},
      {"minute 60", with("GOOD.TXT", date, writer::DosTime(1, 60, 0)), HeaderVerdict::kBadDateTime},
      {"second 60", with("GOOD.TXT", date, writer::DosTime(1, 1, 60)), HeaderVerdict::kBadDateTime},
  };
  const std::uint64_t end = goodBytes.size();
  auto linked = [&](std::uint32_t next) {
    Member m("GOOD.TXT", "0123456789");
    m.next = next;
    return m;
  };
  cases.push_back({"next pointing back", linked(3), HeaderVerdict::kBadNext});
  cases.push_back({"next into its own header", linked(6 + 20), HeaderVerdict::kBadNext});
  // A next that misses where the size ends, as after bytes lost or added
  // before the next entry: the size still fits in the file.
  cases.push_back(
      {"next at its own data, before the size ends", linked(6 + 22), HeaderVerdict::kPlausible});
  cases.push_back({"next leaving room for a header", linked(static_cast<std::uint32_t>(end - 15)),
                   HeaderVerdict::kPlausible});
  cases.push_back({"next leaving no room for a header",
                   linked(static_cast<std::uint32_t>(end - 14)), HeaderVerdict::kBadNext});
  cases.push_back({"next past the end", linked(static_cast<std::uint32_t>(end + 100)),
                   HeaderVerdict::kBadNext});
  Member larger("GOOD.TXT", "0123456789");
  larger.size = 1'000'000;
  cases.push_back(
      {"a stored size beyond the end of the file", larger, HeaderVerdict::kSizeDoesNotFit});
  Member smaller("GOOD.TXT", "0123456789");
  smaller.size = 9;
  // In a file this small, a size of 9 that fits 10 bytes is as telling as
  // an exact one.
  cases.push_back(
      {"a stored size that ends before the next entry", smaller, HeaderVerdict::kPlausible});
  // Twelve characters and the method byte 13: no 0 where the name may end.
  Member notTerminated("ABCDEFGH.TXT", "0123456789", writer::kLzwMethodByte);
  notTerminated.terminateName = false;
  cases.push_back({"no 0 after the name", notTerminated, HeaderVerdict::kBadName});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive archive = good;
    archive.members[0] = c.first;
    const std::string bytes = WriteArchive(archive);
    const auto judgement = JudgeEntryHeader(Whole(bytes), 6);
    EXPECT_EQ(judgement.verdict, c.verdict) << judgement.evidence << " bits";
  }
  // In a file of a gigabyte, the same size and a next half way through it
  // fit too many places to stand out.
  Member far("GOOD.TXT", "0123456789");
  far.next = 1u << 29;
  far.size = 1u << 28;
  const std::string farBytes = WriteArchive(Archive("", {far}));
  ScanWindow gigabyte = Whole(farBytes);
  gigabyte.fileSize = 1u << 30;
  EXPECT_EQ(JudgeEntryHeader(gigabyte, 6).verdict, HeaderVerdict::kWeakEvidence);
  far.size = (1u << 29) - 28;  // ending where the next entry starts
  const std::string exactBytes = WriteArchive(Archive("", {far}));
  gigabyte.bytes = reinterpret_cast<const std::uint8_t*>(exactBytes.data());
  EXPECT_EQ(JudgeEntryHeader(gigabyte, 6).verdict, HeaderVerdict::kPlausible);
  // A stored size that leaves most of 100,000 bytes unused stands out only
  // with the header that its next points at.
  Member loose("LOOSE", RandomBytes(100'000, 4));
  loose.size = 1;
  for (const bool intact : {true, false}) {
    std::string looseBytes = WriteArchive(Archive("", {loose, Lzw("AFTER.TXT", Text(9'000))}));
    if (!intact) looseBytes[EntryOffsets(looseBytes)[1] + 12] = '?';  // its name broken
    ScanWindow large = Whole(looseBytes);
    large.fileSize = 1u << 30;
    EXPECT_EQ(JudgeEntryHeader(large, 6).verdict,
              intact ? HeaderVerdict::kPlausible : HeaderVerdict::kWeakEvidence);
  }
  // A window that ends inside the header.
  const ScanWindow cut{reinterpret_cast<const std::uint8_t*>(goodBytes.data()), 6 + 20, 0,
                       goodBytes.size()};
  EXPECT_EQ(JudgeEntryHeader(cut, 6).verdict, HeaderVerdict::kCutShort);
  // A file that ends inside it.
  const std::string shortFile = goodBytes.substr(0, 6 + 20);
  EXPECT_EQ(JudgeEntryHeader(Whole(shortFile), 6).verdict, HeaderVerdict::kCutShort);
}

TEST(HeaderScan, AStoredSizeEarnsWhatItsRoomAllows) {
  // In a file of a MiB, a stored header whose next points 200 bytes on, at
  // noise: a size short of the next entry fits few places and stands out; a
  // size that runs past it fits anywhere in the rest of the file, and the
  // header says too little on its own bytes.
  struct Case {
    const char* what;
    std::uint32_t size;
    HeaderVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"a size short of the next entry", 150, HeaderVerdict::kPlausible},
      {"a size past the next entry", 5'000, HeaderVerdict::kWeakEvidence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member member("GOOD.TXT", RandomBytes(400, 7));
    member.next = 6 + 22 + 200;
    member.size = c.size;
    const std::string bytes = WriteArchive(Archive("", {member}));
    ScanWindow window = Whole(bytes);
    window.fileSize = 1u << 20;
    const auto judgement = JudgeEntryHeader(window, 6);
    EXPECT_EQ(judgement.verdict, c.verdict) << judgement.evidence << " bits";
  }
}

TEST(HeaderScan, AHeaderOfNoBytesMarkedTheLastSaysLittle) {
  // In a file of 64 MiB, a stored header whose next leads to one of no
  // bytes marked the last, as the tables of binary data hold them; and the
  // same with a size there: the size of 0 is four zero bytes, and earns
  // nothing.
  for (const std::uint32_t size : {0u, 100u}) {
    SCOPED_TRACE(size);
    Member leading("Q", "");
    leading.next = 6 + 15 + 300;
    leading.size = 1'000;
    Member last("ZOA", std::string(size, 'z'));
    const std::string bytes = WriteArchive(Archive("", {leading})) + RandomBytes(300, 8) +
                              WriteArchive(Archive("", {last})).substr(6);
    ScanWindow window = Whole(bytes);
    window.fileSize = 64u << 20;
    const auto judgement = JudgeEntryHeader(window, 6);
    EXPECT_EQ(judgement.verdict,
              size == 0 ? HeaderVerdict::kWeakEvidence : HeaderVerdict::kPlausible)
        << judgement.evidence << " bits";
  }
}

TEST(HeaderScan, RefusesLzwDataThatCannotBeTheStart) {
  // An LZW member after a stored one; each case replaces its data.
  struct Case {
    const char* what;
    std::vector<std::uint16_t> codes;  // 9-bit codes of the first block
    std::uint32_t size;
    HeaderVerdict verdict;
  };
  std::vector<std::uint16_t> literals(64, 'a');
  std::vector<std::uint16_t> firstNotLiteral = literals;
  firstNotLiteral[0] = 256;
  std::vector<std::uint16_t> secondNamesTheNext = literals;
  secondNamesTheNext[1] = 256;  // the entry still waiting for its suffix: valid
  std::vector<std::uint16_t> secondBeyond = literals;
  secondBeyond[1] = 257;
  std::vector<std::uint16_t> lateBeyond = literals;
  lateBeyond[63] = 256 + 63;
  std::vector<std::uint16_t> beyondTheSize = literals;
  beyondTheSize[50] = 511;  // the size needs no more than 40 codes
  const std::vector<Case> cases = {
      {"literals", literals, 64, HeaderVerdict::kPlausible},
      {"a first code that is no literal", firstNotLiteral, 64, HeaderVerdict::kBadCode},
      {"code 256 second", secondNamesTheNext, 65, HeaderVerdict::kPlausible},
      {"code 257 second", secondBeyond, 65, HeaderVerdict::kBadCode},
      {"the 64th code one too high", lateBeyond, 64, HeaderVerdict::kBadCode},
      {"a bad code beyond what the size needs", beyondTheSize, 40, HeaderVerdict::kPlausible},
      {"a size more than the rest of the file can yield", literals, 10'000,
       HeaderVerdict::kSizeDoesNotFit},
      {"the most the data can yield", literals, 64 * 65 / 2, HeaderVerdict::kPlausible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member member("CODES.BIN", "", writer::kLzwMethodByte);
    member.data = writer::PackLzwCodes(c.codes);  // the codes as they stand
    member.size = c.size;
    const std::string bytes =
        WriteArchive(Archive("", {Member("A", "alpha"), member, Member("Z", "zed")}));
    const std::uint64_t offset = EntryOffsets(bytes)[1];
    const auto judgement = JudgeEntryHeader(Whole(bytes), offset);
    EXPECT_EQ(judgement.verdict, c.verdict) << judgement.evidence << " bits";
  }
}

TEST(HeaderScan, FindsAHeaderInAWindowOfTheFile) {
  const std::string bytes =
      WriteArchive(Archive("", {{"A.BIN", RandomBytes(5'000, 9)}, Lzw("B.TXT", Text(9'000))}));
  const std::uint64_t second = EntryOffsets(bytes)[1];
  // A window from 1,000 bytes before the header to the lookahead after it.
  const std::uint64_t start = second - 1'000;
  const ScanWindow window{reinterpret_cast<const std::uint8_t*>(bytes.data()) + start,
                          1'000 + archive::kHeaderScanLookahead, start, bytes.size()};
  EXPECT_EQ(FindEntryHeader(window, 0, bytes.size()), second);
  EXPECT_EQ(FindEntryHeader(window, second + 1, bytes.size()), std::nullopt);
  EXPECT_EQ(FindEntryHeader(window, start, second), std::nullopt);  // `to` is not included
  EXPECT_EQ(JudgeEntryHeader(window, start - 1).verdict, HeaderVerdict::kCutShort);
}

}  // namespace
}  // namespace briskout
