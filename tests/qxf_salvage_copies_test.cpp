// qxf --salvage --also end to end: damaged copies of one archive made by
// the writer, each damaged in its own way, and the members that must come
// back whole from them byte for byte, or as NAME.partial where the copies
// differ and nothing decides.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "archive/lzw_cycles.h"
#include "tests/support/archive_layout.h"
#include "tests/support/manual_examples.h"
#include "tests/support/qxf_run.h"
#include "tests/support/sample_data.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::Member;
using writer::WriteArchive;
using Json = nlohmann::json;
const auto Lzw = writer::LzwMember;

// A stored member of random bytes between LZW text members, the largest
// of many cycles.
std::vector<Member> SetMembers() {
  return {Member("A.TXT", "alpha"), Lzw("BIG.TXT", WordText(700 * 1024, 7)),
          Member("DATA.BIN", RandomBytes(40'000, 8)), Lzw("NOTES.TXT", WordText(9'000, 9)),
          Member("Z.TXT", "zed")};
}

struct Salvaged {
  ProgramResult extract;
  Json document;  // of test --json
  std::map<std::string, std::string> files;
};

// extract --salvage and test --salvage --json of GAMES.QXF with the copies.
Salvaged Salvage(const std::string& archive, const std::vector<std::string>& copies) {
  ScratchDirectory directory;
  directory.Put("GAMES.QXF", archive);
  std::vector<std::string> arguments = {"x", "--salvage", "-C", "out", "GAMES.QXF"};
  std::vector<std::string> tested = {"t", "--salvage", "--json", "GAMES.QXF"};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const std::string name = "copy" + std::to_string(i + 1) + "/GAMES.QXF";
    directory.Put(name, copies[i]);
    for (auto* words : {&arguments, &tested}) {
      words->push_back("--also");
      words->push_back(name);
    }
  }
  Salvaged run;
  run.extract = RunQxf(arguments, "", directory.Path());
  const ProgramResult test = RunQxf(tested, "", directory.Path());
  run.document = Json::parse(test.output);
  for (const auto& [path, bytes] : directory.Files()) {
    if (path.rfind("out/", 0) == 0) run.files[path.substr(4)] = bytes;
  }
  return run;
}

// The messages of the extraction hold `text`.
void ExpectSays(const Salvaged& run, const std::string& text) {
  EXPECT_NE(run.extract.errors.find(text), std::string::npos) << run.extract.errors;
}

// `name` is not whole: NAME.partial, and nothing under its name.
void ExpectPartial(const Salvaged& run, const std::string& name) {
  EXPECT_EQ(run.extract.exitCode, 1) << run.extract.errors;
  EXPECT_EQ(run.files.count(name), 0u);
  EXPECT_EQ(run.files.count(name + ".partial"), 1u);
}

// Every member whole, byte for byte; `exitCode` is 1 where the chain was
// broken.
void ExpectAllWhole(const Salvaged& run, const std::vector<Member>& members, int exitCode = 0) {
  EXPECT_EQ(run.extract.exitCode, exitCode) << run.extract.errors;
  ASSERT_EQ(run.files.size(), members.size()) << run.extract.errors;
  for (const Member& member : members) {
    EXPECT_TRUE(run.files.count(member.name) != 0 && run.files.at(member.name) == member.contents)
        << member.name;
  }
  EXPECT_EQ(run.document["archives"][0]["summary"]["outcomes"]["ok"], members.size());
}

// BIG.TXT's cycle 1 damaged in the archive, cycle 4 in the copy: each
// cycle is taken from where it decodes cleanly, and the member is whole,
// whichever of the two is named first.
TEST(QxfSalvageCopies, TwoCopiesEachDamagedInADifferentCycle) {
  const std::vector<Member> members = SetMembers();
  const std::string intact = WriteArchive(Archive("", members));
  ASSERT_GT(writer::EntryData(members[1]).size(), 5 * archive::kLzwCycleBytes);
  const std::string first = WithNoise(intact, 1, archive::kLzwCycleBytes + 3'000, 1);
  const std::string second = WithNoise(intact, 1, 4 * archive::kLzwCycleBytes + 200, 2);

  const Salvaged run = Salvage(first, {second});
  ExpectAllWhole(run, members);
  EXPECT_NE(
      run.extract.errors.find(
          "qxf: GAMES.QXF: BIG.TXT: whole: cycles 0 and 2-" +
          std::to_string((writer::EntryData(members[1]).size() - 1) / archive::kLzwCycleBytes) +
          " from GAMES.QXF, cycle 1 from copy1/GAMES.QXF; the copies differ at data bytes "
          "12,064-24,127: taken from copy1/GAMES.QXF, whose cycle alone is clean; the "
          "copies differ at data bytes 48,256-60,319: taken from GAMES.QXF, whose cycle "
          "alone is clean\n"),
      std::string::npos)
      << run.extract.errors;
  const Json& big = run.document["archives"][0]["members"][1];
  EXPECT_EQ(big["outcome"], "ok");
  ASSERT_EQ(big["copies"]["differences"].size(), 2u);
  EXPECT_EQ(big["copies"]["differences"][0]["taken"], 1);
  EXPECT_EQ(big["copies"]["differences"][0]["decided_by"], "clean");
  EXPECT_EQ(big["copies"]["differences"][1]["taken"], 0);
  EXPECT_EQ(big["copies"]["parts"][1], (Json{{"copy", 1}, {"from", 12'064}, {"to", 24'128}}));
  const Json& copies = run.document["archives"][0]["salvage"]["copies"];
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1]["path"], "copy1/GAMES.QXF");
  EXPECT_EQ(copies[1]["members_matched"], members.size());

  ExpectAllWhole(Salvage(second, {first}), members);
  // Without the copy, the member is partial.
  const Salvaged alone = Salvage(first, {});
  ExpectPartial(alone, "BIG.TXT");
  EXPECT_TRUE(alone.document["archives"][0]["members"][1]["copies"].is_null());
  EXPECT_TRUE(alone.document["archives"][0]["salvage"]["copies"].is_null());
}

// Eight codes' worth of bytes lost from the last block of BIG.TXT's cycle
// 1 in the archive: the cycle still decodes, but does not end where the
// next one starts, so the copy's is taken; the copy's own damage, in cycle
// 3, is made good by the archive's, found again past the shift.
TEST(QxfSalvageCopies, ACycleThatDecodesButEndsInTheWrongPlace) {
  const std::vector<Member> members = SetMembers();
  const std::string intact = WriteArchive(Archive("", members));
  std::string shifted = intact;
  const std::uint64_t lastBlock = 2 * archive::kLzwCycleBytes - 416;
  shifted.erase(DataOffset(intact, 1) + lastBlock + 130, 13);
  const std::string copy = WithNoise(intact, 1, 3 * archive::kLzwCycleBytes + 100, 9);

  const Salvaged run = Salvage(shifted, {copy});
  ExpectAllWhole(run, members, 1);
  const Json& parts = run.document["archives"][0]["members"][1]["copies"]["parts"];
  ASSERT_GE(parts.size(), 3u);
  EXPECT_EQ(parts[1], (Json{{"copy", 1}, {"from", 12'064}, {"to", 24'128}}));
  EXPECT_EQ(parts[2]["copy"], 0);
}

// `archive` with the top set bit of a byte in BIG.TXT's cycle 2 cleared:
// the code that holds it only gets smaller, so every code stays defined and
// the cycle decodes, to other bytes.
std::string WithALowerCode(std::string archive) {
  const std::uint64_t at = DataOffset(archive, 1) + 2 * archive::kLzwCycleBytes + 5'000;
  auto byte = static_cast<unsigned char>(archive[at]);
  for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
    if ((byte & bit) != 0) {
      byte = static_cast<unsigned char>(byte & ~bit);
      break;
    }
  }
  archive[at] = static_cast<char>(byte);
  return archive;
}

// Two copies whose cycle 2 both decode cleanly, to different bytes: nothing
// decides, and BIG.TXT is partial; a third copy that agrees with one of them
// decides it.
TEST(QxfSalvageCopies, CleanCyclesThatDiffer) {
  const std::vector<Member> members = SetMembers();
  const std::string intact = WriteArchive(Archive("", members));
  const std::string lower = WithALowerCode(intact);
  ASSERT_NE(lower, intact);

  const Salvaged two = Salvage(lower, {intact});
  ExpectPartial(two, "BIG.TXT");
  ExpectSays(two,
             "the copies differ at data bytes 24,128-36,191: nothing "
             "decides which is right");
  const Json& big = two.document["archives"][0]["members"][1];
  EXPECT_EQ(big["outcome"], "partial");
  EXPECT_EQ(big["damage"]["ranges"].size(), 1u);

  const Salvaged three = Salvage(lower, {intact, intact});
  ExpectAllWhole(three, members);
  ExpectSays(three,
             "cycle 2 from copy1/GAMES.QXF; the copies differ at data "
             "bytes 24,128-36,191: taken from copy1/GAMES.QXF as most "
             "of the copies have it");
}

// A member asked for by name: the copies walk past the members before it in
// step with the archive, and none of them is taken for one that the archive
// lacks.
TEST(QxfSalvageCopies, OnlyTheMembersAskedFor) {
  const std::vector<Member> members = SetMembers();
  const std::string intact = WriteArchive(Archive("", members));
  ScratchDirectory directory;
  directory.Put("GAMES.QXF", WithNoise(intact, 3, 100, 30));
  directory.Put("COPY.QXF", intact);
  const ProgramResult result = RunQxf(
      {"x", "--salvage", "--also", "COPY.QXF", "GAMES.QXF", "NOTES.TXT"}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.errors.find("not in GAMES.QXF"), std::string::npos) << result.errors;
  EXPECT_EQ(directory.Files().at("NOTES.TXT"), members[3].contents);
  EXPECT_EQ(directory.Files().size(), 3u);
}

// The stored member damaged at one place in the archive and at another in
// the copy: with two copies nothing decides between them, and the member is
// partial; a third copy, damaged elsewhere again, decides each place.
TEST(QxfSalvageCopies, AStoredMemberDamagedDifferentlyInEachCopy) {
  const std::vector<Member> members = SetMembers();
  const std::string intact = WriteArchive(Archive("", members));
  const std::string first = WithNoise(intact, 2, 1'000, 3);
  const std::string second = WithNoise(intact, 2, 20'000, 4);
  const std::string third = WithNoise(intact, 2, 30'000, 5);

  const Salvaged two = Salvage(first, {second});
  ExpectPartial(two, "DATA.BIN");
  EXPECT_EQ(two.files.at("DATA.BIN.partial").size(), 40'000u);
  const std::string& partial = two.files.at("DATA.BIN.partial");
  // Where the copies agree, their bytes; where they differ, the archive's.
  EXPECT_EQ(partial.substr(1'512, 18'488), members[2].contents.substr(1'512, 18'488));
  EXPECT_EQ(partial.substr(1'000, 512), first.substr(DataOffset(first, 2) + 1'000, 512));
  ExpectSays(two, "DATA.BIN: damaged data at archive bytes");
  ExpectSays(two,
             "-1,511: nothing decides which is right; the copies differ "
             "at data bytes 20,");
  const Json& data = two.document["archives"][0]["members"][2];
  EXPECT_EQ(data["outcome"], "partial");
  ASSERT_EQ(data["copies"]["differences"].size(), 2u);
  EXPECT_TRUE(data["copies"]["differences"][0]["decided_by"].is_null());
  EXPECT_TRUE(data["copies"]["differences"][0]["taken"].is_null());
  EXPECT_EQ(data["damage"]["ranges"].size(), 2u);
  for (const std::string name : {"A.TXT", "BIG.TXT", "NOTES.TXT", "Z.TXT"}) {
    EXPECT_EQ(two.files.count(name), 1u) << name;
  }

  const Salvaged three = Salvage(first, {second, third});
  ExpectAllWhole(three, members);
  EXPECT_NE(
      three.extract.errors.find(
          "DATA.BIN: whole: data bytes 0-999 and 1,512-39,999 from GAMES.QXF, data bytes "
          "1,000-1,511 from copy1/GAMES.QXF; the copies differ at data bytes 1,000-1,511: taken"),
      std::string::npos)
      << three.extract.errors;
  ExpectSays(three, "from copy1/GAMES.QXF as most of the copies have it");
  const Json& decided = three.document["archives"][0]["members"][2]["copies"]["differences"];
  ASSERT_EQ(decided.size(), 3u);
  for (const Json& place : decided) EXPECT_EQ(place["decided_by"], "majority");
}

// The archive cut short inside its last member, a stored one: the bytes
// after the cut come from the copy, the only one that has them.
TEST(QxfSalvageCopies, WhereOnlyOneCopyReachesItsBytesAreTaken) {
  const std::vector<Member> members = {Member("A.TXT", "alpha"),
                                       Lzw("BIG.TXT", WordText(30'000, 11)),
                                       Member("LAST.BIN", RandomBytes(40'000, 12))};
  const std::string intact = WriteArchive(Archive("", members));
  const std::string cut = intact.substr(0, DataOffset(intact, 2) + 25'000);
  const Salvaged run = Salvage(cut, {intact});
  ExpectAllWhole(run, members);
  ExpectSays(run,
             "LAST.BIN: whole: data bytes 0-24,999 from GAMES.QXF, data "
             "bytes 25,000-39,999 from copy1/GAMES.QXF\n");
}

// The copy lacks NOTES.TXT (its header zeroed, so that its walk scans past
// it): the members after it are matched all the same, and the damaged
// LAST.TXT comes whole from the copy.
TEST(QxfSalvageCopies, ACopyMissingAMember) {
  std::vector<Member> members = SetMembers();
  members.push_back(Lzw("LAST.TXT", WordText(60'000, 10)));
  const std::string intact = WriteArchive(Archive("", members));
  std::string copy = WithNoise(intact, 1, 30'000, 6);
  const std::uint64_t notes = EntryOffsets(intact)[3];
  std::fill(copy.begin() + static_cast<std::ptrdiff_t>(notes),
            copy.begin() + static_cast<std::ptrdiff_t>(DataOffset(intact, 3)), '\0');
  const std::string damaged = WithNoise(intact, 5, 2'000, 7);

  const Salvaged run = Salvage(damaged, {copy});
  ExpectAllWhole(run, members);
  const Json& listed = run.document["archives"][0]["members"];
  EXPECT_EQ(listed[3]["copies"]["missing_from"], Json::array({1}));
  EXPECT_EQ(listed[3]["copies"]["parts"], Json::array());
  EXPECT_EQ(listed[5]["copies"]["missing_from"], Json::array());
  EXPECT_EQ(listed[5]["copies"]["parts"][0]["copy"], 1);
  EXPECT_EQ(run.document["archives"][0]["salvage"]["copies"][1]["members_matched"], 5);
}

// The archive lacks NOTES.TXT (its header zeroed) and is cut short inside
// LAST.TXT: NOTES.TXT is named as a member that only the copy has, and the
// rest comes whole, LAST.TXT from both. Cut short before Z.TXT, whose link
// then leads past the end, the archive's walk ends at DATA.BIN, and the
// copy's members after it are named too.
TEST(QxfSalvageCopies, MembersThatOnlyACopyHasAreNamed) {
  std::vector<Member> members = SetMembers();
  members.push_back(Lzw("LAST.TXT", WordText(60'000, 10)));
  const std::string copy = WriteArchive(Archive("", members));
  const std::vector<std::uint64_t> offsets = EntryOffsets(copy);
  std::string damaged = copy;
  std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(offsets[3]),
            damaged.begin() + static_cast<std::ptrdiff_t>(DataOffset(copy, 3)), '\0');
  const auto onlyInTheCopy = [](const std::string& name) {
    return "qxf: copy1/GAMES.QXF: " + name +
           ": not in GAMES.QXF, and so not got back from it: salvage this copy itself for it\n";
  };

  const Salvaged cutInLast = Salvage(damaged.substr(0, copy.size() - 200), {copy});
  EXPECT_EQ(cutInLast.extract.exitCode, 1);
  ExpectSays(cutInLast, onlyInTheCopy("NOTES.TXT"));
  EXPECT_EQ(cutInLast.files.count("NOTES.TXT"), 0u);
  for (const std::size_t i : {0u, 1u, 2u, 4u, 5u}) {
    EXPECT_TRUE(cutInLast.files.count(members[i].name) != 0 &&
                cutInLast.files.at(members[i].name) == members[i].contents)
        << members[i].name << cutInLast.extract.errors;
  }
  EXPECT_EQ(cutInLast.document["archives"][0]["salvage"]["copies"][1]["members_only_here"], 1);

  const Salvaged cutBeforeZ = Salvage(damaged.substr(0, offsets[4]), {copy});
  for (const char* name : {"NOTES.TXT", "Z.TXT", "LAST.TXT"}) {
    ExpectSays(cutBeforeZ, onlyInTheCopy(name));
  }
  EXPECT_EQ(cutBeforeZ.document["archives"][0]["salvage"]["copies"][1]["members_only_here"], 3);
}

// A copy that is another archive: nothing of it matches, nothing is taken
// from it, and the message says so.
TEST(QxfSalvageCopies, ACopyThatIsAnotherArchive) {
  const std::vector<Member> members = SetMembers();
  const std::string damaged =
      WithNoise(WriteArchive(Archive("", members)), 1, archive::kLzwCycleBytes + 10, 8);
  std::vector<Member> others = {Lzw("BIG.TXT", WordText(300 * 1024, 70)),
                                Member("DATA.BIN", RandomBytes(40'000, 80))};
  const Salvaged run = Salvage(damaged, {WriteArchive(Archive("", others))});
  EXPECT_EQ(run.extract.exitCode, 1);
  ExpectSays(run,
             "qxf: copy1/GAMES.QXF: no member of it matches one of "
             "GAMES.QXF (by its header and place): it is no copy of "
             "that archive, and nothing was taken from it");
  ExpectPartial(run, "BIG.TXT");
  EXPECT_EQ(run.files.at("DATA.BIN"), members[2].contents);
  EXPECT_EQ(run.document["archives"][0]["salvage"]["copies"][1]["members_matched"], 0);
}

// The example of --also in the manual's SALVAGE: its command line, and
// what it prints, each line unbroken.
std::vector<std::string> ManualExample() {
  for (const Display& display : ManualDisplays("docs/man/qxf.1", "SALVAGE")) {
    if (display.empty() || display.front().find("--also") == std::string::npos) continue;
    std::vector<std::string> shown;
    std::istringstream text(Unbroken(display));
    for (std::string line; std::getline(text, line);) shown.push_back(line);
    return shown;
  }
  return {};
}

// The example runs as shown, on a set whose MANUAL.TXT is damaged in cycle
// 1 in the archive and in cycle 3 in the backup.
TEST(QxfSalvageCopies, TheManualsExampleRunsAsShown) {
  const std::vector<std::string> example = ManualExample();
  ASSERT_GE(example.size(), 2u);
  ASSERT_EQ(example[0].rfind("$ ", 0), 0u);
  const std::vector<Member> members = {Member("README.TXT", WordText(1'500, 20)),
                                       Lzw("MANUAL.TXT", WordText(400 * 1024, 21)),
                                       Lzw("SCORES.TXT", WordText(900, 22))};
  const std::string intact = WriteArchive(Archive("", members));
  ScratchDirectory directory;
  directory.Put("GAMES.QXF", WithNoise(intact, 1, archive::kLzwCycleBytes + 3'000, 23));
  directory.Put("backup/GAMES.QXF", WithNoise(intact, 1, 3 * archive::kLzwCycleBytes + 100, 24));
  const std::string qxf = QXF_EXECUTABLE;
  const ProgramResult result = RunProgram(
      "/bin/sh",
      {"-c", "PATH=\"" + qxf.substr(0, qxf.rfind('/')) + ":$PATH\"; " + example[0].substr(2)}, "",
      directory.Path());
  EXPECT_EQ(result.exitCode, 0);
  std::string shown;
  for (std::size_t i = 1; i < example.size(); ++i) shown += example[i] + "\n";
  EXPECT_EQ(result.errors + result.output, shown);
  EXPECT_EQ(directory.Files().at("rescued/MANUAL.TXT"), members[1].contents);
}

TEST(QxfSalvageCopies, UsageErrors) {
  ScratchDirectory directory;
  directory.Put("A.QXF", WriteArchive(Archive("", {Member("A.TXT", "alpha")})));
  directory.Put("B.QXF", WriteArchive(Archive("", {Member("A.TXT", "alpha")})));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"t", "--also", "B.QXF", "A.QXF"},
        {"t", "--salvage", "--also", "B.QXF", "A.QXF", "B.QXF"},
        {"x", "--salvage", "--also", "A.QXF"}}) {
    const ProgramResult result = RunQxf(arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 2) << arguments.size() << result.errors;
  }
  const ProgramResult missing =
      RunQxf({"t", "--salvage", "--also", "NONE.QXF", "A.QXF"}, "", directory.Path());
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.errors.find("qxf: NONE.QXF: cannot use it as a copy: "), std::string::npos)
      << missing.errors;
}

}  // namespace
}  // namespace briskout::testing
