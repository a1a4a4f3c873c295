// qxf --salvage end to end: damaged archives made by the writer, each with
// the members and bytes that a salvage must get back, run through the real
// executable; `extract --salvage` for the files, `test --salvage --json` for
// the summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/lzw_cycles.h"
#include "tests/support/archive_layout.h"
#include "tests/support/lzw_strings.h"
#include "tests/support/qxf_run.h"
#include "tests/support/sample_data.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::Member;
using writer::WriteArchive;
using Json = nlohmann::json;

Member Lzw(std::string name, std::string contents) {
  return Member(std::move(name), std::move(contents), writer::kLzwMethodByte);
}

// Ten members, stored and LZW by turns.
std::vector<Member> TenMembers() {
  std::vector<Member> members;
  for (unsigned i = 0; i < 10; ++i) {
    const std::string name = "MEMBER" + std::to_string(i) + (i % 2 == 0 ? ".TXT" : ".BIN");
    std::string contents =
        i % 2 == 0 ? WordText(2'000 + 500 * i, i) : RandomBytes(1'500 + 300 * i, 100 + i);
    members.push_back(i % 3 == 1 ? Member(name, contents) : Lzw(name, contents));
  }
  return members;
}

// A number as qxf writes it, grouped in thousands.
std::string Grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

void PutLittle32(std::string& bytes, std::uint64_t at, std::uint32_t value) {
  for (unsigned b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(value >> (8 * b));
}

using Check = std::function<void(const std::string&)>;

struct Expected {
  std::map<std::string, std::string> whole;  // NAME: the bytes, exactly
  std::map<std::string, Check> partial;      // NAME.partial: what it must hold
};

struct Summary {
  int byChain, byScanning, whole, partial, lost;
};

struct Case {
  const char* name;
  std::string archive;
  Expected expected;
  Summary summary;
  int exitCode;
  std::vector<std::string> errors = {};        // each found in standard error
  std::vector<std::string> notErrors = {};     // none found in it
  std::function<void(const Json&)> json = {};  // checks the archive's JSON
};

std::map<std::string, std::string> Contents(const std::vector<Member>& members) {
  std::map<std::string, std::string> files;
  for (const Member& member : members) files[member.name] = member.contents;
  return files;
}

// The bytes that each cycle of the LZW coding of `text` yields.
std::vector<std::string> CycleOutputs(const std::string& text) {
  const std::vector<std::uint32_t> lengths = LzwStringLengths(writer::LzwCodes(text));
  std::vector<std::string> cycles;
  std::size_t at = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (i % archive::kLzwCodesPerCycle == 0) cycles.emplace_back();
    cycles.back() += text.substr(at, lengths[i]);
    at += lengths[i];
  }
  return cycles;
}

// 512 random bytes over the middle of the 200 KiB text member, between two
// small ones: the partial file holds every undamaged cycle byte for byte,
// those after the damage behind whatever the damaged cycle gave.
Case BadSectorInLzw() {
  const std::string text = WordText(200 * 1024, 77);
  const std::vector<Member> members = {Member("A.TXT", "alpha"), Lzw("BIG.TXT", text),
                                       Member("Z.TXT", "zed")};
  std::string bytes = WriteArchive(Archive("", members));
  const std::uint64_t data = EntryOffsets(bytes)[1] + 12 + 8 + 1;
  const std::uint64_t packed = writer::EntryData(members[1]).size();
  const std::uint64_t sector = data + packed / 2;
  const std::string noise = RandomBytes(512, 5);
  bytes.replace(sector, noise.size(), noise);
  const std::uint64_t firstBad = (sector - data) / archive::kLzwCycleBytes;
  const std::uint64_t lastBad = (sector + noise.size() - 1 - data) / archive::kLzwCycleBytes;
  const std::vector<std::string> cycles = CycleOutputs(text);
  Check holdsTheOtherCycles = [cycles, firstBad, lastBad](const std::string& partial) {
    std::string before;
    std::string after;
    for (std::uint64_t k = 0; k < cycles.size(); ++k) {
      if (k < firstBad) before += cycles[k];
      if (k > lastBad) after += cycles[k];
    }
    ASSERT_GE(partial.size(), before.size() + after.size());
    EXPECT_EQ(partial.substr(0, before.size()), before);
    EXPECT_EQ(partial.substr(partial.size() - after.size()), after);
    EXPECT_NE(partial, std::string());
  };
  // The damage is found where the sector starts at the earliest, and runs
  // to the end of its cycle.
  auto whereFound = [sector, data](const Json& archive) {
    const Json& big = archive["members"][1];
    ASSERT_EQ(big["damage"]["ranges"].size(), 1u);
    EXPECT_GE(big["damage"]["ranges"][0]["from"].get<std::uint64_t>(), sector - 1);
    EXPECT_LT(big["damage"]["ranges"][0]["from"].get<std::uint64_t>(), sector + 512);
    EXPECT_EQ(
        (big["damage"]["ranges"][0]["to"].get<std::uint64_t>() - data) % archive::kLzwCycleBytes,
        0u);
    EXPECT_GT(big["damage"]["lost_or_wrong"].get<std::uint64_t>(), 0u);
    EXPECT_FALSE(big["damage"]["data_ends_early"].get<bool>());
  };
  return {"BadSectorInLzw",
          bytes,
          {{{"A.TXT", "alpha"}, {"Z.TXT", "zed"}}, {{"BIG.TXT", holdsTheOtherCycles}}},
          {3, 0, 2, 1, 0},
          1,
          {"qxf: DAMAGED.QXF: BIG.TXT: damaged data at archive bytes ",
           " of 204,800 bytes lost or may be wrong; written as OUT/BIG.TXT.partial"},
          {"the data ends"},
          whereFound};
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::vector<Member> ten = TenMembers();
  const std::string tenBytes = WriteArchive(Archive("ten members\r\n", ten));
  const std::vector<std::uint64_t> tenOffsets = EntryOffsets(tenBytes);

  // The next of the fifth member broken four ways, each told by its kind.
  struct Broken {
    const char* name;
    std::uint32_t next;
    const char* kind;
  };
  for (const auto& [name, next, kind] : std::vector<Broken>{
           {"NextPastTheEnd", 0x7FFF'FFF0u, "past_end"},
           {"NextAtTheFileEnd", static_cast<std::uint32_t>(tenBytes.size()), "past_end"},
           {"NextBackwards", 6, "backwards"},
           {"NextIntoData", static_cast<std::uint32_t>(tenOffsets[7] + 40), "not_a_header"}}) {
    std::string bytes = tenBytes;
    PutLittle32(bytes, tenOffsets[4], next);
    cases.push_back({name,
                     bytes,
                     {Contents(ten), {}},
                     {9, 1, 10, 0, 0},
                     1,
                     {"qxf: DAMAGED.QXF: damaged archive: the chain breaks after MEMBER4.TXT: ",
                      "; scanning found a member at byte "},
                     {},
                     [at = tenOffsets[4], resumed = tenOffsets[5], kind](const Json& archive) {
                       ASSERT_EQ(archive["salvage"]["breaks"].size(), 1u);
                       EXPECT_EQ(archive["salvage"]["breaks"][0]["after"], at);
                       EXPECT_EQ(archive["salvage"]["breaks"][0]["kind"], kind);
                       EXPECT_EQ(archive["salvage"]["breaks"][0]["resumed_at"], resumed);
                     }});
  }

  // A large member in front of a broken link, of each kind: what was read
  // for it must not stand in for the bytes read after the break.
  for (const auto& [name, front] : std::vector<std::pair<const char*, Member>>{
           {"BreakAfterRandomStored", Member("FRONT.BIN", RandomBytes(40'000, 21))},
           {"BreakAfterZeroedStored", Member("FRONT.BIN", std::string(40'000, '\0'))},
           {"BreakAfterLzwText", Lzw("FRONT.TXT", WordText(50'000, 22))},
           {"BreakAfterLzwRandom", Lzw("FRONT.BIN", RandomBytes(50'000, 23))}}) {
    std::vector<Member> members = {front};
    for (char c = 'B'; c <= 'F'; ++c) {
      members.push_back(
          Member(std::string(1, c) + ".TXT", WordText(8'000, static_cast<unsigned>(c))));
    }
    std::string bytes = WriteArchive(Archive("", members));
    PutLittle32(bytes, EntryOffsets(bytes)[1], 0xFFFF'FFFFu);
    cases.push_back({name,
                     bytes,
                     {Contents(members), {}},
                     {5, 1, 6, 0, 0},
                     1,
                     {"the chain breaks after B.TXT: "},
                     {"cannot read the archive"}});
  }

  // The sixth member's header zeroed, in the chain: damage, never a member
  // with an empty name; the walk scans on from it.
  {
    std::string bytes = tenBytes;
    const std::uint64_t header = tenOffsets[5];
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(header),
              bytes.begin() + static_cast<std::ptrdiff_t>(header + 12 + 13 + 1), '\0');
    std::vector<Member> rest = ten;
    rest.erase(rest.begin() + 5);
    cases.push_back({"ZeroedHeaderInTheChain",
                     bytes,
                     {Contents(rest), {}},
                     {8, 1, 9, 0, 0},
                     1,
                     {"the chain breaks after MEMBER4.TXT: no member header at byte "},
                     {"\"\""}});
  }

  // A size damaged in a header whose link is intact: the data runs to the
  // next header, and the member is partial, never whole and cut.
  struct Sizing {
    const char* name;
    bool lzw;
    bool smaller;
  };
  for (const auto& [name, lzw, smaller] :
       {Sizing{"StoredSizeTooSmall", false, true}, Sizing{"StoredSizeTooLarge", false, false},
        Sizing{"LzwSizeTooSmall", true, true}, Sizing{"LzwSizeTooLarge", true, false}}) {
    {
      const std::string text = WordText(lzw ? 40'000 : 6'000, 31);
      const std::vector<Member> members = {Member("A.TXT", "alpha"),
                                           lzw ? Lzw("SIZED.TXT", text) : Member("SIZED.TXT", text),
                                           Member("Z.TXT", "zed")};
      std::string bytes = WriteArchive(Archive("", members));
      const std::uint64_t header = EntryOffsets(bytes)[1];
      const auto told = static_cast<std::uint32_t>(smaller ? text.size() / 2 : text.size() * 2);
      PutLittle32(bytes, header + 8, told);
      // Too small: everything up to the next header; too large: what there is.
      Check partial = [text](const std::string& got) {
        EXPECT_EQ(got.size(), text.size());
        EXPECT_TRUE(got == text);
      };
      cases.push_back({name,
                       bytes,
                       {{{"A.TXT", "alpha"}, {"Z.TXT", "zed"}}, {{"SIZED.TXT", partial}}},
                       {3, 0, 2, 1, 0},
                       1,
                       {smaller ? "SIZED.TXT: the data runs on past the member's size"
                                : "SIZED.TXT: the data ends at archive byte "}});
    }
  }

  // An LZW member of several cycles marked the last, with more after it:
  // what follows is found once its stream is decoded. With its size too
  // large as well, its data ends at the member found after it, and it is
  // decoded again to there.
  for (const bool larger : {false, true}) {
    const std::string text = WordText(100'000, 35);
    const std::vector<Member> members = {Member("A.TXT", "alpha"), Lzw("LAST.TXT", text),
                                         Member("C.TXT", WordText(3'000, 36)),
                                         Lzw("D.TXT", WordText(5'000, 37))};
    std::string bytes = WriteArchive(Archive("", members));
    const std::vector<std::uint64_t> offsets = EntryOffsets(bytes);
    const std::uint64_t header = offsets[1];
    PutLittle32(bytes, header, 0);
    if (larger) PutLittle32(bytes, header + 8, static_cast<std::uint32_t>(text.size() * 2));
    std::map<std::string, std::string> whole = Contents(members);
    std::map<std::string, Check> partial;
    if (larger) {
      whole.erase("LAST.TXT");
      partial["LAST.TXT"] = [text](const std::string& got) { EXPECT_TRUE(got == text); };
    }
    cases.push_back({larger ? "MarkedTheLastWithItsSizeTooLarge" : "MarkedTheLastWithMoreAfter",
                     bytes,
                     {whole, partial},
                     {3, 1, larger ? 3 : 4, larger ? 1 : 0, 0},
                     1,
                     {"the chain breaks after LAST.TXT: it is marked as the last member, but "
                      "another follows; scanning found a member at byte "},
                     {larger ? "damaged data" : "DAMAGED.QXF: LAST.TXT: "},
                     [at = header, resumed = offsets[2]](const Json& archive) {
                       ASSERT_EQ(archive["salvage"]["breaks"].size(), 1u);
                       EXPECT_EQ(archive["salvage"]["breaks"][0]["after"], at);
                       EXPECT_EQ(archive["salvage"]["breaks"][0]["kind"], "more_after_last");
                       EXPECT_EQ(archive["salvage"]["breaks"][0]["resumed_at"], resumed);
                     }});
  }

  // A lost sector (512 bytes gone) inside the data of a stored member: the
  // next header moves before where the link points, and is found there;
  // every later link misses alike. Only the member with the damage is
  // partial. (Bytes added inside stored data cannot be told from bytes
  // added between members, whose header and link still agree.)
  {
    std::vector<Member> members;
    for (const char* name : {"M0.TXT", "M1.TXT", "M2.TXT", "M3.TXT", "M4.TXT", "M5.TXT"}) {
      members.push_back(Member(name, WordText(3'000, 40 + static_cast<unsigned>(members.size()))));
    }
    std::string bytes = WriteArchive(Archive("", members));
    bytes.erase(EntryOffsets(bytes)[2] + 20 + 1'000, 512);  // 1,000 bytes into its data
    std::map<std::string, std::string> whole = Contents(members);
    whole.erase("M2.TXT");
    const std::string text = members[2].contents;
    Check partial = [text](const std::string& got) {
      EXPECT_TRUE(got == text.substr(0, 1'000) + text.substr(1'512));
    };
    cases.push_back({"LostSectorBeforeALink",
                     bytes,
                     {whole, {{"M2.TXT", partial}}},
                     {3, 3, 5, 1, 0},
                     1,
                     {"the chain breaks after M2.TXT: ", "miss by 512 bytes alike",
                      "M2.TXT: the data ends at archive byte "}});
  }

  // Noise in cycles 0 and 2 of one LZW member, cycle 1 clean: two damage
  // ranges, and what is lost or may be wrong is the size less the bytes of
  // every undamaged cycle, exactly, in the message and in the JSON.
  {
    const std::string text = WordText(400 * 1024, 80);
    const std::vector<Member> members = {Member("A.TXT", "alpha"), Lzw("BIG.TXT", text),
                                         Member("Z.TXT", "zed")};
    std::string bytes = WriteArchive(Archive("", members));
    const std::uint64_t data = EntryOffsets(bytes)[1] + 12 + 8 + 1;
    for (const std::uint64_t cycle : {0u, 2u}) {
      const std::string noise = RandomBytes(64, 81 + static_cast<unsigned>(cycle));
      bytes.replace(data + cycle * archive::kLzwCycleBytes + 8'000, noise.size(), noise);
    }
    const std::vector<std::string> cycles = CycleOutputs(text);
    std::uint64_t clean = 0;
    for (std::size_t k = 0; k < cycles.size(); ++k)
      clean += k == 0 || k == 2 ? 0 : cycles[k].size();
    const std::uint64_t wrong = text.size() - clean;
    Check holdsTheCleanCycles = [cycles](const std::string& partial) {
      EXPECT_NE(partial.find(cycles[1]), std::string::npos);
      EXPECT_NE(partial.find(cycles[3]), std::string::npos);
    };
    cases.push_back(
        {"DamageInCyclesZeroAndTwo",
         bytes,
         {{{"A.TXT", "alpha"}, {"Z.TXT", "zed"}}, {{"BIG.TXT", holdsTheCleanCycles}}},
         {3, 0, 2, 1, 0},
         1,
         {"; " + Grouped(wrong) + " of 409,600 bytes lost or may be wrong"},
         {},
         [data, wrong](const Json& archive) {
           const Json& big = archive["members"][1];
           const Json& ranges = big["damage"]["ranges"];
           ASSERT_EQ(ranges.size(), 2u);
           EXPECT_LT(ranges[0]["to"].get<std::uint64_t>(), data + archive::kLzwCycleBytes + 1);
           EXPECT_GT(ranges[1]["from"].get<std::uint64_t>(), data + 2 * archive::kLzwCycleBytes);
           EXPECT_EQ(big["damage"]["lost_or_wrong"], wrong);
         }});
  }

  // A damaged first sector: the archive header gone (magic and comment
  // length), or the whole first 512 bytes zeroed with the first members in
  // them. Members are looked for from the start of the file.
  {
    std::vector<Member> members = {Member("A.TXT", "alpha"), Member("B.TXT", WordText(600, 50))};
    for (const char* name : {"C.TXT", "D.BIN", "E.TXT"}) {
      members.push_back(Lzw(name, WordText(4'000, 51 + static_cast<unsigned>(members.size()))));
    }
    const std::string intact = WriteArchive(Archive("a comment\r\n", members));
    EXPECT_GT(EntryOffsets(intact)[2], 512u);  // C.TXT after the first sector
    std::string noMagic = intact;
    noMagic.replace(0, 6, "\xF6\xF6\xF6\xF6\xF6\xF6");
    cases.push_back({"ArchiveHeaderGone",
                     noMagic,
                     {Contents(members), {}},
                     {4, 1, 5, 0, 0},
                     1,
                     {"damaged archive: no archive header at the start of the file; scanning found "
                      "a member at byte 17"}});
    std::string zeroed = intact;
    std::fill(zeroed.begin(), zeroed.begin() + 512, '\0');
    std::vector<Member> rest(members.begin() + 2, members.end());
    cases.push_back({"FirstSectorZeroed", zeroed, {Contents(rest), {}}, {2, 1, 3, 0, 0}, 1});
  }

  // Archives one after another in one file, and inside a disk image of
  // random bytes: each archive found by its header, its links counted from
  // its start; those after the first go into a directory named after their
  // offset.
  {
    const std::vector<Member> first = {Member("ONE.TXT", WordText(3'000, 60)),
                                       Lzw("TWO.TXT", WordText(9'000, 61))};
    const std::vector<Member> second = {Lzw("THREE.TXT", WordText(7'000, 62)),
                                        Member("FOUR.BIN", RandomBytes(2'000, 63))};
    const std::string one = WriteArchive(Archive("first", first));
    const std::string two = WriteArchive(Archive("second", second));
    std::map<std::string, std::string> both = Contents(first);
    for (const Member& member : second) {
      both[std::to_string(one.size()) + "/" + member.name] = member.contents;
    }
    cases.push_back({"ConcatenatedArchives",
                     one + two,
                     {both, {}},
                     {4, 0, 4, 0, 0},
                     0,
                     {},
                     {"damaged", "the chain breaks"}});
    const std::string before = RandomBytes(100'000, 64);
    std::map<std::string, std::string> inImage;
    for (const Member& member : first) {
      inImage[std::to_string(before.size()) + "/" + member.name] = member.contents;
    }
    const std::uint64_t secondAt = before.size() + one.size() + 3'000;
    for (const Member& member : second) {
      inImage[std::to_string(secondAt) + "/" + member.name] = member.contents;
    }
    cases.push_back({"ArchivesInADiskImage",
                     before + one + RandomBytes(3'000, 65) + two + RandomBytes(50'000, 66),
                     {inImage, {}},
                     {4, 0, 4, 0, 0},
                     0,
                     {},
                     {"damaged"},
                     [secondAt](const Json& archive) {
                       EXPECT_EQ(archive["members"][0]["archive_offset"], 100'000);
                       EXPECT_EQ(archive["members"][2]["archive_offset"], secondAt);
                     }});
  }

  // Bytes added and lost inside an LZW member's second cycle: the cycles
  // after it no longer lie on the fixed grid, and are found again nearby.
  for (const bool added : {true, false}) {
    const std::string text = WordText(300 * 1024, 70);
    const std::vector<Member> members = {Member("A.TXT", "alpha"), Lzw("BIG.TXT", text),
                                         Member("Z.TXT", "zed")};
    std::string bytes = WriteArchive(Archive("", members));
    const std::uint64_t data = EntryOffsets(bytes)[1] + 12 + 8 + 1;
    const std::uint64_t inside = data + archive::kLzwCycleBytes + 6'000;
    if (added) {
      bytes.insert(inside, RandomBytes(100, 71));
    } else {
      bytes.erase(inside, 100);
    }
    const std::vector<std::string> cycles = CycleOutputs(text);
    Check holdsTheOtherCycles = [cycles](const std::string& partial) {
      std::string after;
      for (std::uint64_t k = 2; k < cycles.size(); ++k) after += cycles[k];
      ASSERT_GE(partial.size(), cycles[0].size() + after.size());
      EXPECT_TRUE(partial.substr(0, cycles[0].size()) == cycles[0]);
      EXPECT_TRUE(partial.substr(partial.size() - after.size()) == after);
    };
    cases.push_back({added ? "BytesAddedInsideAnLzwCycle" : "BytesLostInsideAnLzwCycle",
                     bytes,
                     {{{"A.TXT", "alpha"}, {"Z.TXT", "zed"}}, {{"BIG.TXT", holdsTheOtherCycles}}},
                     {2, 1, 2, 1, 0},
                     1,
                     {"BIG.TXT: damaged data at archive bytes "}});
  }

  // A broken link after an LZW member of more than a MiB: the scan for the
  // member after it reads window after window.
  {
    const std::vector<Member> members = {Lzw("BIG.BIN", RandomBytes(1'200'000, 95)),
                                         Member("Z.TXT", "zed")};
    std::string bytes = WriteArchive(Archive("", members));
    PutLittle32(bytes, EntryOffsets(bytes)[0], 0xFFFF'FFF0u);
    cases.push_back({"BreakAfterAMibOfLzw", bytes, {Contents(members), {}}, {1, 1, 2, 0, 0}, 1});
  }

  // Ten bytes of the sixth member's header gone: it is lost, and every
  // later link points ten bytes too far.
  {
    std::string bytes = tenBytes;
    bytes.erase(tenOffsets[5] + 8, 10);
    std::vector<Member> rest = ten;
    rest.erase(rest.begin() + 5);
    cases.push_back({"CutHeader", bytes, {Contents(rest), {}}, {5, 4, 9, 0, 0}, 1});
  }
  // The archive ends inside the header of the sixth member.
  {
    const std::string bytes = tenBytes.substr(0, tenOffsets[5] + 10);
    const std::vector<Member> first(ten.begin(), ten.begin() + 5);
    cases.push_back({"FileEndsInAHeader",
                     bytes,
                     {Contents(first), {}},
                     {5, 0, 5, 0, 0},
                     1,
                     {"is cut short by the end of the file; scanning found no more members"}});
  }

  cases.push_back(BadSectorInLzw());

  // The same sector in a stored member cannot be seen: the member comes out
  // whole, with the sector as it now is.
  {
    const std::string text = WordText(200 * 1024, 78);
    const std::vector<Member> members = {Member("A.TXT", "alpha"), Member("BIG.TXT", text),
                                         Member("Z.TXT", "zed")};
    std::string bytes = WriteArchive(Archive("", members));
    const std::uint64_t data = EntryOffsets(bytes)[1] + 12 + 8 + 1;
    const std::string noise = RandomBytes(512, 6);
    bytes.replace(data + text.size() / 2, noise.size(), noise);
    std::string damaged = text;
    damaged.replace(text.size() / 2, noise.size(), noise);
    cases.push_back({"BadSectorInStored",
                     bytes,
                     {{{"A.TXT", "alpha"}, {"BIG.TXT", damaged}, {"Z.TXT", "zed"}}, {}},
                     {3, 0, 3, 0, 0},
                     0});
  }

  // A comment length that leads past the first member, and one that leads
  // into the comment itself.
  for (const auto& [name, length] : std::vector<std::pair<const char*, std::uint16_t>>{
           {"CommentTooLong", 0x8000}, {"CommentTooShort", 5}}) {
    std::string bytes = tenBytes;
    bytes[4] = static_cast<char>(length & 0xFF);
    bytes[5] = static_cast<char>(length >> 8);
    cases.push_back({name,
                     bytes,
                     {Contents(ten), {}},
                     {9, 1, 10, 0, 0},
                     1,
                     {"damaged archive: the chain breaks after the comment: "}});
  }

  // Random garbage between the third and the fourth member, pushing the
  // rest of the archive on: every later link misses by its length, some
  // of them pointing back.
  {
    std::string bytes = tenBytes;
    bytes.insert(tenOffsets[3], RandomBytes(3'000, 7));
    cases.push_back({"GarbageBetweenEntries",
                     bytes,
                     {Contents(ten), {}},
                     {3, 7, 10, 0, 0},
                     1,
                     {"; scanning found a member at byte ",
                      "; the links after an earlier break miss by 3,000 bytes alike: a member at "
                      "byte "}});
  }

  // Bytes added before the second member, and inside its header. A small
  // member that codes well is a stream of a few codes that the next header
  // follows; a stored member whose link and the one before both miss is
  // borne out by the header where its size ends.
  for (const bool inHeader : {false, true}) {
    const std::vector<Member> members = {
        Member("A.TXT", WordText(3'000, 16)), Lzw("ZEROS.DAT", std::string(800, '\0')),
        Member("C.TXT", WordText(225, 17)), Lzw("D.TXT", WordText(4'000, 18)),
        Member("E.TXT", WordText(2'000, 19))};
    std::string bytes = WriteArchive(Archive("", members));
    bytes.insert(EntryOffsets(bytes)[1] + (inHeader ? 2 : 0), RandomBytes(300, 20));
    std::vector<Member> back = members;
    if (inHeader) back.erase(back.begin() + 1);
    cases.push_back({inHeader ? "BytesAddedInsideAHeader" : "BytesAddedBeforeASmallLzwMember",
                     bytes,
                     {Contents(back), {}},
                     {1, inHeader ? 3 : 4, inHeader ? 4 : 5, 0, 0},
                     1});
  }

  // The same in an archive of megabytes, before a small stored member whose
  // own bytes say too little: the member its link leads to, moved on by the
  // garbage's length, bears it out.
  {
    const std::vector<Member> members = {
        Member("A.BIN", RandomBytes(1'500'000, 11)), Member("B.TXT", WordText(2'000, 12)),
        Lzw("C.TXT", WordText(5'000, 13)), Member("D.BIN", RandomBytes(1'000'000, 14)),
        Member("E.TXT", "the end")};
    std::string bytes = WriteArchive(Archive("", members));
    bytes.insert(EntryOffsets(bytes)[1], RandomBytes(5'000, 15));
    cases.push_back({"GarbageInALargeArchive", bytes, {Contents(members), {}}, {1, 4, 5, 0, 0}, 1});
  }

  // An archive cut short inside a stored member and inside an LZW one.
  {
    const std::string text = WordText(50'000, 9);
    const std::vector<Member> members = {Member("A.TXT", "alpha"), Member("CUT.TXT", text)};
    const std::string bytes = WriteArchive(Archive("", members));
    const std::string kept = bytes.substr(0, bytes.size() - 20'000);
    cases.push_back({"StoredCutShort",
                     kept,
                     {{{"A.TXT", "alpha"}},
                      {{"CUT.TXT",
                        [text](const std::string& partial) {
                          EXPECT_EQ(partial, text.substr(0, text.size() - 20'000));
                        }}}},
                     {2, 0, 1, 1, 0},
                     1,
                     {"CUT.TXT: the data ends at archive byte "}});
  }
  {
    const std::string text = WordText(200'000, 10);
    const std::vector<Member> members = {Member("A.TXT", "alpha"), Lzw("CUT.TXT", text)};
    const std::string bytes = WriteArchive(Archive("", members));
    const std::uint64_t data = EntryOffsets(bytes)[1] + 12 + 8 + 1;
    // Cut inside the second cycle: the first comes out whole.
    const std::string kept = bytes.substr(0, data + archive::kLzwCycleBytes + 5'000);
    const std::string first = CycleOutputs(text)[0];
    cases.push_back({"LzwCutShort",
                     kept,
                     {{{"A.TXT", "alpha"}},
                      {{"CUT.TXT",
                        [text, first](const std::string& partial) {
                          EXPECT_GT(partial.size(), first.size());
                          EXPECT_EQ(partial, text.substr(0, partial.size()));
                        }}}},
                     {2, 0, 1, 1, 0},
                     1});
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class QxfSalvage : public ::testing::TestWithParam<Case> {};

TEST_P(QxfSalvage, GetsBackWhatIsLeft) {
  const Case& c = GetParam();
  ScratchDirectory directory;
  directory.Put("DAMAGED.QXF", c.archive);

  const ProgramResult extract =
      RunQxf({"extract", "--salvage", "-C", "OUT", "DAMAGED.QXF"}, "", directory.Path());
  EXPECT_EQ(extract.exitCode, c.exitCode) << extract.errors;
  for (const std::string& error : c.errors) {
    EXPECT_NE(extract.errors.find(error), std::string::npos) << error << "\nin\n" << extract.errors;
  }
  for (const std::string& error : c.notErrors) {
    EXPECT_EQ(extract.errors.find(error), std::string::npos) << error << "\nin\n" << extract.errors;
  }
  std::map<std::string, std::string> files = directory.Files();
  files.erase("DAMAGED.QXF");
  for (const auto& [name, bytes] : c.expected.whole) {
    SCOPED_TRACE(name);
    ASSERT_EQ(files.count("OUT/" + name), 1u) << extract.errors;
    EXPECT_TRUE(files["OUT/" + name] == bytes);
    files.erase("OUT/" + name);
  }
  for (const auto& [name, check] : c.expected.partial) {
    SCOPED_TRACE(name);
    ASSERT_EQ(files.count("OUT/" + name + ".partial"), 1u) << extract.errors;
    check(files["OUT/" + name + ".partial"]);
    if (::testing::Test::HasFailure()) ADD_FAILURE() << extract.errors;
    files.erase("OUT/" + name + ".partial");
  }
  for (const auto& [path, bytes] : files)
    ADD_FAILURE() << "also written: " << path << extract.errors;

  const ProgramResult test =
      RunQxf({"test", "--salvage", "--json", "DAMAGED.QXF"}, "", directory.Path());
  EXPECT_EQ(test.exitCode, c.exitCode) << test.errors;
  const Json document = Json::parse(test.output);
  const Json& salvage = document["archives"][0]["salvage"];
  EXPECT_EQ(salvage["found_by_chain"], c.summary.byChain);
  EXPECT_EQ(salvage["found_by_scanning"], c.summary.byScanning);
  // A test's whole member is ok; one that gave nothing back is damaged.
  const Json& outcomes = document["archives"][0]["summary"]["outcomes"];
  EXPECT_EQ(outcomes["ok"], c.summary.whole);
  EXPECT_EQ(outcomes["partial"], c.summary.partial);
  EXPECT_EQ(outcomes["damaged"], c.summary.lost);
  if (c.json) c.json(document["archives"][0]);
}

INSTANTIATE_TEST_SUITE_P(DamagedArchives, QxfSalvage, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

std::string ArchiveOf(const std::string& name) {
  for (const Case& c : Cases()) {
    if (c.name == name) return c.archive;
  }
  ADD_FAILURE() << "no case " << name;
  return {};
}

TEST(QxfSalvage, NeverWritesAPartialOverAFile) {
  ScratchDirectory directory;
  directory.Put("DAMAGED.QXF", ArchiveOf("BadSectorInLzw"));
  directory.Put("BIG.TXT.partial", "mine");
  const ProgramResult result =
      RunQxf({"x", "--salvage", "-f", "DAMAGED.QXF"}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("; BIG.TXT.partial is there already and is not replaced"),
            std::string::npos)
      << result.errors;
  const auto files = directory.Files();
  EXPECT_EQ(files.at("BIG.TXT.partial"), "mine");
  EXPECT_EQ(files.at("A.TXT"), "alpha");
  EXPECT_EQ(files.at("Z.TXT"), "zed");
}

TEST(QxfSalvage, WritesOnlyTheFilesItNames) {
  // Each member is decoded once, into a file aside that takes its name at
  // the end: a member lost leaves no directory made for it; one kept by -n
  // leaves the file there as it was, and nothing beside it.
  Member lost = Lzw("LOST.TXT", "");
  lost.size = 100;
  lost.data = std::string(200, '\xff');  // no code of it stands for anything
  ScratchDirectory directory;
  directory.Put("LOST.QXF", WriteArchive(Archive("", {lost})));
  const ProgramResult none =
      RunQxf({"x", "--salvage", "-C", "NEW/DEEPER", "LOST.QXF"}, "", directory.Path());
  EXPECT_EQ(none.exitCode, 1) << none.errors;
  EXPECT_FALSE(std::filesystem::exists(directory.Path() / "NEW"));

  directory.Put("DAMAGED.QXF", ArchiveOf("BadSectorInLzw"));
  directory.Put("A.TXT", "mine");
  const ProgramResult kept = RunQxf({"x", "--salvage", "-n", "DAMAGED.QXF"}, "", directory.Path());
  EXPECT_EQ(kept.exitCode, 1) << kept.errors;
  std::map<std::string, std::string> files = directory.Files();
  EXPECT_EQ(files["A.TXT"], "mine");
  for (const char* name : {"LOST.QXF", "DAMAGED.QXF", "A.TXT", "Z.TXT", "BIG.TXT.partial"}) {
    EXPECT_EQ(files.erase(name), 1u) << name;
  }
  for (const auto& [path, bytes] : files) ADD_FAILURE() << "also written: " << path;
}

TEST(QxfSalvage, WithoutItABrokenChainEndsTheWalkAndSaysSo) {
  ScratchDirectory directory;
  directory.Put("DAMAGED.QXF", ArchiveOf("NextPastTheEnd"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"x", "DAMAGED.QXF"}, {"t", "DAMAGED.QXF"}}) {
    const ProgramResult result = RunQxf(arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("breaks off after MEMBER4.TXT (--salvage looks for the members "
                                 "after the break)"),
              std::string::npos)
        << result.errors;
  }
  // The first five, and nothing after the break.
  EXPECT_EQ(directory.Files().size(), 1u + 5u);
}

TEST(QxfSalvage, ListMarksTheMembersFoundByScanning) {
  ScratchDirectory directory;
  directory.Put("DAMAGED.QXF", ArchiveOf("NextPastTheEnd"));
  const ProgramResult table = RunQxf({"l", "--salvage", "DAMAGED.QXF"}, "", directory.Path());
  EXPECT_EQ(table.exitCode, 1);
  EXPECT_NE(table.output.find("  MEMBER4.TXT\n"), std::string::npos) << table.output;
  EXPECT_NE(table.output.find("  MEMBER5.BIN  (found by scanning)\n"), std::string::npos);
  EXPECT_NE(table.output.find("  MEMBER6.TXT\n"), std::string::npos);
  EXPECT_NE(table.output.find("10 members"), std::string::npos);

  const ProgramResult json =
      RunQxf({"l", "--salvage", "--json", "DAMAGED.QXF"}, "", directory.Path());
  const Json members = Json::parse(json.output)["archives"][0]["members"];
  ASSERT_EQ(members.size(), 10u);
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i]["found_by"], i == 5 ? "scan" : "chain") << i;
  }
}

// qxf scan: each archive found in a file, with its offset, its length, its
// members by the chain and by scanning and whether its header is intact;
// a file with none is said to have none.
TEST(QxfScan, ListsTheArchivesFoundInAFile) {
  ScratchDirectory directory;
  const std::string image = ArchiveOf("ArchivesInADiskImage");
  directory.Put("IMAGE.IMG", image);
  directory.Put("NOHEADER.QXF", ArchiveOf("ArchiveHeaderGone"));
  directory.Put("NOISE.BIN", RandomBytes(70'000, 90));
  const ProgramResult json =
      RunQxf({"scan", "--json", "IMAGE.IMG", "NOHEADER.QXF"}, "", directory.Path());
  EXPECT_EQ(json.exitCode, 0) << json.errors;
  EXPECT_EQ(json.errors, "");
  const Json files = Json::parse(json.output)["files"];
  ASSERT_EQ(files.size(), 2u);
  // The image: random bytes, an archive of 2 members, 3,000 random bytes,
  // another of 2, 50,000 random bytes. The first ends in an LZW member, taken
  // to run to the next archive; the second in a stored one.
  const Json& inImage = files[0]["archives"];
  ASSERT_EQ(inImage.size(), 2u);
  const std::uint64_t second = inImage[1]["offset"].get<std::uint64_t>();
  EXPECT_EQ(inImage[0]["offset"], 100'000);
  EXPECT_EQ(inImage[0]["length"], second - 100'000);
  EXPECT_EQ(inImage[1]["length"], image.size() - 50'000 - second);
  for (const Json& found : inImage) {
    EXPECT_EQ(found["found_by_chain"], 2);
    EXPECT_EQ(found["found_by_scanning"], 0);
    EXPECT_EQ(found["header_intact"], true);
  }
  const Json& damaged = files[1]["archives"];
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged[0]["offset"], 0);
  EXPECT_EQ(damaged[0]["found_by_chain"], 4);
  EXPECT_EQ(damaged[0]["found_by_scanning"], 1);
  EXPECT_EQ(damaged[0]["header_intact"], false);

  const ProgramResult table =
      RunProgram(QXF_EXECUTABLE, {"scan", "IMAGE.IMG", "NOISE.BIN"}, "", directory.Path());
  EXPECT_EQ(table.exitCode, 1);
  EXPECT_NE(table.output.find("       100,000 "), std::string::npos) << table.output;
  EXPECT_NE(table.output.find("2 archives\n"), std::string::npos) << table.output;
  EXPECT_NE(table.errors.find("qxf: NOISE.BIN: no archive found"), std::string::npos)
      << table.errors;
}

TEST(QxfSalvage, NeedsAnArchiveItCanReadAgain) {
  ScratchDirectory directory;
  const ProgramResult result =
      RunQxf({"t", "--salvage", "-"}, ArchiveOf("NextPastTheEnd"), directory.Path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.errors.find("--salvage needs an archive file that it can read again"),
            std::string::npos)
      << result.errors;
}

}  // namespace
}  // namespace briskout::testing
