// qxf --json end to end: the documents of list, test and extract read back
// against the archives the writer made and the files on disk; dates that
// DOS cannot mean, time zones, every outcome of extract, the usage errors,
// the escaping of control characters, and the schema's version. Every run
// with --json also has its document checked against the schema (RunQxf).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/archive_layout.h"
#include "tests/support/qxf_run.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using Json = nlohmann::json;
using writer::Archive;
using writer::DosDate;
using writer::DosTime;
using writer::kLzwMethodByte;
using writer::Member;
using writer::WriteArchive;

const std::string kText = [] {
  std::string text;
  for (int i = 0; text.size() < 10'000; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}();

// One member with the writer's default stamp, one LZW member long enough to be cut or to overrun a
// file limit, and one whose method byte is 7. The extreme stamps, the last even second of a year
// and a leap day at midnight, also exercise the date output.
std::vector<Member> GoodMembers() {
  std::vector<Member> members = {
      Member("README.TXT", "hello\r\nworld\r\n"),
      Member("NOTES.TXT", kText, DosDate(1994, 12, 31), DosTime(23, 59, 58), kLzwMethodByte),
      Member("ODD.BIN", "odd method", DosDate(2000, 2, 29), DosTime(0, 0, 0), 7),
  };
  return members;
}

// The byte 0x81 is not ASCII; DOS code page 437 reads it as a u with two dots, which the list test
// expects back as the UTF-8 pair c3 bc.
const std::string kComment = "Old games\r\nfrom 1994 \x81\r\n";
// Objects at namespace scope in one file are initialized in the order of their definitions, so
// kGood has to stay below kText, which GoodMembers reads, and below kComment.
const std::string kGood = WriteArchive(Archive(kComment, GoodMembers()));

// The second member's `next` leads back to the first.
const std::string kLoop = [] {
  std::vector<Member> members = {Member("A", "a"), Member("B", "bb"), Member("C", "c")};
  // Following the links gives A, then B, then A again, so C is never reached; the list test
  // therefore expects two members and a broken chain.
  members[1].next = 6;
  return WriteArchive(Archive("", members));
}();

// Two names that must be refused, each for its own reason, and an ordinary one after them that
// shows the refusals do not stop the archive. The refused rows of the extract test count on there
// being exactly two.
const std::string kUnsafe =
    WriteArchive(Archive("", {Member("..", "up"), Member("", "none"), Member("OK.TXT", "fine")}));

// The last member cut in the middle of its coded data.
const std::string kDamaged = [] {
  // The compressed member has to come last: the cut is taken from the end of the archive, so A.TXT
  // stays whole and still tests as ok.
  const std::vector<Member> members = {Member("A.TXT", "alpha"),
                                       Member("CUT.TXT", kText, kLzwMethodByte)};
  const std::string whole = WriteArchive(Archive("", members));
  // Half the length of the coded data is dropped, so the header and name of CUT.TXT survive with
  // the first half of its data.
  return whole.substr(0, whole.size() - writer::EntryData(members[1]).size() / 2);
}();

// With exceptions turned off in the parser, text that is not JSON comes back as a discarded value.
// The check for empty output is not fatal; its use is to show what the program said on standard
// error.
Json Parse(const ProgramResult& result) {
  EXPECT_FALSE(result.output.empty()) << result.errors;
  return Json::parse(result.output, nullptr, false);
}

// What extraction stamps, as the file system holds it.
std::time_t FileTime(const std::filesystem::path& path) {
  // The zeroed struct gives a failed stat a defined result: the check records the failure and the
  // function returns 0.
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtime;
}

// "+HH:MM" of the zone in force at `when`.
std::string OffsetAt(std::time_t when) {
  // tm_gmtoff counts seconds east of UTC. The sign is printed apart from the magnitude, so that
  // minutes do not come out negative: -12600 gives 210 minutes and the text "-03:30". The
  // remainder by 1440 keeps the hours to two digits.
  std::tm local{};
  localtime_r(&when, &local);
  const int minutes =
      static_cast<int>((local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff) / 60 % 1440);
  char text[32];
  std::snprintf(text, sizeof text, "%c%02d:%02d", local.tm_gmtoff < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

// Unpacks the two words independently of the program under test. The date holds years since 1980
// in the top 7 bits, then 4 bits of month and 5 of day; the time holds 5 bits of hour, 6 of minute
// and 5 of two-second steps. For example 7583 is 14, 12, 31, or 1994-12-31, and 49021 is 23, 59,
// 29, or 23:59:58.
std::string DosIso(std::uint16_t date, std::uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980u + (date >> 9),
                (date >> 5) & 15u, date & 31u, time >> 11u, (time >> 5) & 63u, (time & 31u) * 2);
  return text;
}

// Every field of list --json, read back against what the writer wrote and
// against the files that extraction makes of the same archive.
TEST(QxfJson, ListReadsBackAsWritten) {
  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  directory.Put("LOOP.QXF", kLoop);
  directory.Put("UNSAFE.QXF", kUnsafe);
  directory.Put("NOT.QXF", "hello, world");
  // A lone 0xff byte cannot occur in UTF-8, so this path cannot be put into JSON as it stands. The
  // test needs a file system that takes such names.
  directory.Put("\xff.QXF", kGood);
  // NONE.QXF is named but was never put there. The results come back in the order of the
  // arguments, and the indexes used below rest on that order.
  const ProgramResult result = RunQxf(
      {"list", "--json", "GOOD.QXF", "LOOP.QXF", "UNSAFE.QXF", "NOT.QXF", "NONE.QXF", "\xff.QXF"},
      "", directory.Path());
  // Archives that cannot be read, or whose chain breaks, raise the exit status to 2, yet the
  // document still covers all six.
  ASSERT_EQ(result.exitCode, 2) << result.errors;
  const Json document = Parse(result);
  EXPECT_EQ(document["qxf_json"], 1);
  EXPECT_EQ(document["program"], "qxf");
  EXPECT_EQ(document["version"], "1.0");
  EXPECT_EQ(document["command"], "list");
  EXPECT_EQ(document["exit_status"], 2);
  EXPECT_TRUE(document["error"].is_null());
  // A reference into document, as are good, loop and unsafe below; document has to outlive them.
  const Json& archives = document["archives"];
  // Fatal, because the indexing below needs all six entries to exist.
  ASSERT_EQ(archives.size(), 6u);

  const Json& good = archives[0];
  EXPECT_EQ(good["path"], "GOOD.QXF");
  EXPECT_TRUE(good["path_hex"].is_null());
  EXPECT_EQ(good["comment"]["text"], "Old games\r\nfrom 1994 \xc3\xbc\r\n");
  // The hex gives the stored bytes, 81 among them, where the text gives the decoded character; a
  // reader can recover the original comment from it.
  EXPECT_EQ(good["comment"]["hex"],
            "4f6c642067616d65730d0a66726f6d20313939342081"
            "0d0a");
  EXPECT_TRUE(good["error"].is_null());
  EXPECT_TRUE(good["salvage"].is_null());

  // The extracted files are the yardstick for the listed times further down, so a failure here
  // ends the test.
  ASSERT_EQ(RunQxf({"x", "-C", "out", "GOOD.QXF"}, "", directory.Path()).exitCode, 0);
  const std::vector<Member> members = GoodMembers();
  const std::vector<std::uint64_t> offsets = EntryOffsets(kGood);
  ASSERT_EQ(good["members"].size(), members.size());
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    const Json& member = good["members"][i];
    // An entry has 13 bytes of fixed fields, its name and one byte more before the data.
    // README.TXT, with 10 characters, has its data 24 bytes after the start of its entry.
    const std::uint64_t data = offsets[i] + 13 + members[i].name.size() + 1;
    // Data runs up to the next entry, and for the last member up to the end of the archive; the
    // packed size is checked against this distance.
    const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : kGood.size();
    EXPECT_EQ(member["index"], i);
    EXPECT_EQ(member["name"], members[i].name);
    EXPECT_EQ(member["name_hex"].get<std::string>().size(), 2 * members[i].name.size());
    EXPECT_EQ(member["size"], members[i].contents.size());
    EXPECT_EQ(member["packed_size"], end - data);
    // A method byte other than LZW's is named "stored" here, as with ODD.BIN and its 7. The byte
    // itself is reported beside the name, so nothing is lost by that.
    EXPECT_EQ(member["method"]["name"], members[i].method == kLzwMethodByte ? "lzw" : "stored");
    EXPECT_EQ(member["method"]["byte"], members[i].method);
    EXPECT_EQ(member["offset"], offsets[i]);
    EXPECT_EQ(member["data_offset"], data);
    EXPECT_EQ(member["dos_date"], members[i].date);
    EXPECT_EQ(member["dos_time"], members[i].time);
    EXPECT_EQ(member["date_valid"], true);
    // Comparing with the file on disk ties list to extract: both must turn the same DOS words into
    // the same instant.
    const std::time_t stamped = FileTime(directory.Path() / "out" / members[i].name);
    EXPECT_EQ(member["mtime_epoch"], stamped);
    // The offset is taken at the member's own time, not at the present, since a zone with summer
    // time has more than one.
    EXPECT_EQ(member["mtime"], DosIso(members[i].date, members[i].time) + OffsetAt(stamped));
    EXPECT_EQ(member["extractable"], true);
    EXPECT_TRUE(member["refused"].is_null());
    EXPECT_EQ(member["found_by"], "chain");
    // The key itself is absent, not null: list decodes nothing and has no outcome to give.
    EXPECT_FALSE(member.contains("outcome"));
    size += members[i].contents.size();
    packed += end - data;
  }
  EXPECT_EQ(good["members"][0]["name_hex"], "524541444d452e545854");
  // The whole object is compared, so an added or missing key fails too. The sizes add up to 14 +
  // 10000 + 10 = 10024.
  EXPECT_EQ(good["summary"], Json::parse(R"({"members": 3, "size": )" + std::to_string(size) +
                                         R"(, "packed_size": )" + std::to_string(packed) +
                                         R"(, "outcomes": null})"));

  // B's link leads back: its packed size is 0, never a wrapped number.
  const Json& loop = archives[1];
  ASSERT_EQ(loop["members"].size(), 2u);
  EXPECT_EQ(loop["members"][1]["name"], "B");
  EXPECT_EQ(loop["members"][1]["packed_size"], 0);
  EXPECT_EQ(loop["error"]["kind"], "broken_chain");
  EXPECT_NE(loop["error"]["message"].get<std::string>().find("breaks off after B"),
            std::string::npos);

  const Json& unsafe = archives[2]["members"];
  ASSERT_EQ(unsafe.size(), 3u);
  EXPECT_EQ(unsafe[0]["extractable"], false);
  EXPECT_EQ(unsafe[0]["refused"], "unsafe_name");
  EXPECT_EQ(unsafe[1]["refused"], "empty_name");
  // An empty name has an empty hex string, not null, unlike path_hex, which is null when the path
  // needs no hex.
  EXPECT_EQ(unsafe[1]["name_hex"], "");
  EXPECT_EQ(unsafe[2]["extractable"], true);

  struct Failed {
    std::size_t at;
    const char* kind;
    const char* message;
  };
  // Both kinds of failure keep the shape of the entry: the comment is null, but members is an
  // empty array, so a reader can loop over it without a test.
  for (const Failed& failed : {Failed{3, "not_an_archive", "not a .QXF archive"},
                               Failed{4, "not_found", "no such archive"}}) {
    const Json& archive = archives[failed.at];
    EXPECT_EQ(archive["error"]["kind"], failed.kind);
    EXPECT_EQ(archive["error"]["message"], failed.message);
    EXPECT_TRUE(archive["comment"].is_null());
    EXPECT_EQ(archive["members"], Json::array());
  }

  // A path that is not UTF-8: its bytes in hex, its text with U+FFFD.
  EXPECT_EQ(archives[5]["path"], "\xef\xbf\xbd.QXF");
  // The replacement character in the text cannot be turned back into 0xff, so the hex is what
  // identifies the file.
  EXPECT_EQ(archives[5]["path_hex"], "ff2e515846");
  EXPECT_EQ(archives[5]["members"].size(), 3u);

  EXPECT_EQ(document["summary"]["archives"], 6);
  // The loop, the file that is no archive and the absent one. UNSAFE.QXF does not count: a name
  // that extract would refuse is no error of the archive.
  EXPECT_EQ(document["summary"]["archives_with_errors"], 3);
  EXPECT_EQ(document["summary"]["members"], 3 + 2 + 3 + 3);
}

// A date or time that no calendar holds is not valid and has no mtime;
// its words are given as they stand.
TEST(QxfJson, DatesThatCannotBeAreNotValid) {
  struct Stamp {
    const char* what;
    std::uint16_t date;
    std::uint16_t time;
    bool valid;
  };
  // Packs the fields without checking them, so that impossible dates can be made. Each value has
  // to fit its field: month 13 fits in 4 bits, while 16 would spill into the year.
  const auto date = [](unsigned year, unsigned month, unsigned day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  };
  // The last argument counts steps of two seconds: 29 means second 58, and 30 means the impossible
  // second 60.
  const auto time = [](unsigned hour, unsigned minute, unsigned twoSeconds) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | twoSeconds);
  };
  // Most bad rows break one field alone, so a missing check shows under its own name. The good
  // rows sit next to the limits: 1992 against 1993 for the leap day, step 29 against 30. The year
  // 2107 is 1980 + 127, the most that 7 bits hold, and lies past the range of a signed 32-bit
  // time.
  const std::vector<Stamp> stamps = {
      {"month 0", date(1990, 0, 1), time(12, 0, 0), false},
      {"month 13", date(1990, 13, 1), time(12, 0, 0), false},
      {"day 0", date(1990, 1, 0), time(12, 0, 0), false},
      {"day 31 of April", date(1990, 4, 31), time(12, 0, 0), false},
      {"29 February, not a leap year", date(1993, 2, 29), time(12, 0, 0), false},
      {"29 February of a leap year", date(1992, 2, 29), time(12, 0, 0), true},
      {"hour 24", date(1990, 1, 1), time(24, 0, 0), false},
      {"hour 25", date(1990, 1, 1), time(25, 61, 29), false},
      {"minute 60", date(1990, 1, 1), time(12, 60, 0), false},
      {"second 60", date(1990, 1, 1), time(12, 0, 30), false},
      {"second 58", date(1990, 1, 1), time(23, 59, 29), true},
      {"all words 0", 0, 0, false},
      {"the last day DOS holds", date(2107, 12, 31), time(23, 59, 29), true},
  };
  std::vector<Member> members;
  for (const Stamp& stamp : stamps) {
    // The names run M0, M1 and so on, from the index of the stamp, which also ties each listed
    // member to its row below.
    std::string name = std::to_string(members.size());
    name.insert(0, 1, 'M');
    members.push_back(Member(name, "x", stamp.date, stamp.time));
  }
  ScratchDirectory directory;
  directory.Put("DATES.QXF", WriteArchive(Archive("", members)));
  const Json document = Parse(RunQxf({"list", "--json", "DATES.QXF"}, "", directory.Path()));
  const Json& listed = document["archives"][0]["members"];
  ASSERT_EQ(listed.size(), stamps.size());
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    SCOPED_TRACE(stamps[i].what);
    EXPECT_EQ(listed[i]["dos_date"], stamps[i].date);
    EXPECT_EQ(listed[i]["dos_time"], stamps[i].time);
    EXPECT_EQ(listed[i]["date_valid"], stamps[i].valid);
    // Validity and the two derived times go together: both are null exactly when date_valid is
    // false.
    EXPECT_EQ(listed[i]["mtime"].is_null(), !stamps[i].valid);
    EXPECT_EQ(listed[i]["mtime_epoch"].is_null(), !stamps[i].valid);
  }
}

// The zone in force sets the mtime, as it sets the extracted file's time;
// the DOS words stay as stored.
TEST(QxfJson, TheZoneInForceGivesTheOffset) {
  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  const char* before = std::getenv("TZ");
  // Copied into a string, because a later setenv may overwrite or free what getenv points to.
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  struct Zone {
    const char* tz;
    const char* offset;
    std::string out;
  };
  // POSIX zone strings count hours west of Greenwich as positive, so 3:30 means the offset -03:30.
  // The angle brackets allow a sign and digits in the zone's name.
  std::vector<Zone> zones = {{"UTC0", "+00:00", "utc"}, {"<-0330>3:30", "-03:30", "west"}};
  std::vector<Json> members;
  for (const Zone& zone : zones) {
    // The child process inherits the variable; tzset makes this process follow it too.
    setenv("TZ", zone.tz, 1);
    tzset();
    const Json document = Parse(RunQxf({"list", "--json", "GOOD.QXF"}, "", directory.Path()));
    ASSERT_EQ(RunQxf({"x", "-C", zone.out, "GOOD.QXF"}, "", directory.Path()).exitCode, 0);
    // The member is copied, since document ends with this pass of the loop.
    members.push_back(document["archives"][0]["members"][1]);
    const Json& notes = members.back();
    EXPECT_EQ(notes["mtime"], "1994-12-31T23:59:58" + std::string(zone.offset)) << zone.tz;
    EXPECT_EQ(notes["mtime_epoch"], FileTime(directory.Path() / zone.out / "NOTES.TXT"));
  }
  // The environment belongs to the whole test process, so later tests would run in the last zone
  // without this. A variable that was not set has to be removed, as an empty TZ is not the same as
  // none.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(members[0]["dos_date"], members[1]["dos_date"]);
  EXPECT_EQ(members[0]["dos_time"], members[1]["dos_time"]);
  // The same wall clock time comes later in a zone west of UTC, here by 3 hours 30 minutes, or
  // 12600 seconds.
  EXPECT_EQ(
      members[1]["mtime_epoch"].get<std::int64_t>() - members[0]["mtime_epoch"].get<std::int64_t>(),
      3 * 3600 + 1800);
}

// test --json: an outcome for each member, the reason of the damage, the
// counts, and nothing else on standard output.
TEST(QxfJson, TestGivesEachMembersOutcome) {
  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  directory.Put("DAMAGED.QXF", kDamaged);
  // The -v is there to prove that progress lines go to standard error: one on standard output
  // would spoil the document.
  const ProgramResult result =
      RunQxf({"test", "--json", "-v", "GOOD.QXF", "DAMAGED.QXF"}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 1);
  const Json document = Parse(result);
  EXPECT_EQ(document["command"], "test");
  const Json& good = document["archives"][0];
  for (const Json& member : good["members"]) {
    EXPECT_EQ(member["outcome"], "ok");
    EXPECT_TRUE(member["reason"].is_null());
    EXPECT_TRUE(member["message"].is_null());
    EXPECT_TRUE(member["path"].is_null());
    EXPECT_TRUE(member["damage"].is_null());
  }
  EXPECT_EQ(good["summary"]["outcomes"]["ok"], 3);
  const Json& damaged = document["archives"][1]["members"];
  ASSERT_EQ(damaged.size(), 2u);
  EXPECT_EQ(damaged[0]["outcome"], "ok");
  const Json& cut = damaged[1];
  EXPECT_EQ(cut["outcome"], "damaged");
  EXPECT_EQ(cut["reason"], "data_cut_short");
  // The message in the document is word for word the one on standard error, without the program,
  // archive and member in front.
  EXPECT_NE(result.errors.find("qxf: DAMAGED.QXF: CUT.TXT: " + cut["message"].get<std::string>()),
            std::string::npos)
      << result.errors;
  // What came out before the damage, which the decoder may still have held.
  const std::uint64_t goodBytes = cut["damage"]["known_good"];
  EXPECT_EQ(cut["damage"]["recovered"], goodBytes);
  EXPECT_LT(goodBytes, kText.size());
  // The member's full size is still known after the cut, so the loss is what remains: with 4000
  // good bytes it would be 6000.
  EXPECT_EQ(cut["damage"]["lost_or_wrong"], kText.size() - goodBytes);
  EXPECT_EQ(cut["damage"]["data_ends_early"], true);
  // Three members of GOOD.QXF and A.TXT of DAMAGED.QXF.
  EXPECT_EQ(document["summary"]["outcomes"]["ok"], 4);
  EXPECT_EQ(document["summary"]["outcomes"]["damaged"], 1);
  EXPECT_EQ(document["exit_status"], 1);
  // -v speaks on standard error, beside the messages.
  EXPECT_NE(result.errors.find("OK README.TXT"), std::string::npos);
}

// Each outcome of extract, once, with its reason, its message and its
// path, against the files on disk.
TEST(QxfJson, ExtractGivesEachOutcomeAsOnDisk) {
  // One run of extract with the state of the disk before it and what must hold after. The trailing
  // fields have defaults, so that a row spells out just what sets it apart.
  struct Row {
    const char* outcome;
    std::vector<std::string> options;
    const char* archive;
    const char* member;
    const char* reason = nullptr;
    std::string given = {};  // the file there before, "" when none
    // With 0 the file keeps the time at which the test wrote it.
    std::time_t givenStamp = 0;
    const char* onDisk = nullptr;   // the file at "path" after; null: no file there
    bool said = false;              // a message on standard error
    // Also decides the command line: with 1 the member is named as an argument, otherwise the
    // whole archive is extracted.
    int count = 1;                  // members of this outcome in the archive
    const char* givenAt = nullptr;  // where `given` stands, when not at the member's name
    int fileSizeBlocks = 0;         // ulimit -f, when not 0
  };
  const char* readme = "hello\r\nworld\r\n";
  // 1985 and 2010: older and newer than every member.
  const std::time_t old = 473'385'600;
  // Both stamps are midnight UTC on 1 January, days away from any change a time zone could make to
  // the comparison.
  const std::time_t recent = 1'262'304'000;
  // The same cut member gives "partial" or "damaged" according to the disk: in the last but one
  // row a CUT.TXT.partial is already there, so the bytes that came out are not kept and the path
  // is null. In the last row the limit of 4 blocks is a few kilobytes at most, well short of the
  // 10,000 bytes of NOTES.TXT.
  const std::vector<Row> rows = {
      {"written", {}, "GOOD.QXF", "README.TXT", nullptr, "", 0, readme},
      {"replaced", {"-u"}, "GOOD.QXF", "README.TXT", nullptr, "mine", old, readme},
      {"replaced", {"-f"}, "GOOD.QXF", "README.TXT", nullptr, "mine", 0, readme},
      {"kept_newer", {"-u"}, "GOOD.QXF", "README.TXT", "not_newer", "mine", recent, "mine"},
      {"kept_existing", {"-n"}, "GOOD.QXF", "README.TXT", "no_clobber", "mine", 0, "mine"},
      {"skipped_policy", {}, "GOOD.QXF", "README.TXT", "not_asked", "mine", 0, "mine", true},
      {"skipped_policy", {"--freshen"}, "GOOD.QXF", "README.TXT", "no_file_to_freshen"},
      {"refused", {}, "UNSAFE.QXF", "..", "unsafe_name", "", 0, nullptr, true, 2},
      {"refused", {}, "UNSAFE.QXF", "", "empty_name", "", 0, nullptr, true, 2},
      {"refused", {"-f"}, "GOOD.QXF", "README.TXT", "directory_in_the_way", "", 0, nullptr, true},
      {"partial", {}, "DAMAGED.QXF", "CUT.TXT", "data_cut_short", "", 0, nullptr, true},
      {"partial", {"--salvage"}, "DAMAGED.QXF", "CUT.TXT", "data_ends_early", "", 0, nullptr, true},
      {"damaged",
       {},
       "DAMAGED.QXF",
       "CUT.TXT",
       "data_cut_short",
       "mine",
       0,
       nullptr,
       true,
       1,
       "CUT.TXT.partial"},
      {"failed", {}, "GOOD.QXF", "NOTES.TXT", "write_failed", "", 0, nullptr, true, 1, nullptr, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.outcome) + " " + ::testing::PrintToString(row.options));
    ScratchDirectory directory;
    directory.Put("GOOD.QXF", kGood);
    directory.Put("UNSAFE.QXF", kUnsafe);
    directory.Put("DAMAGED.QXF", kDamaged);
    const std::filesystem::path file = directory.Path() / "out" / row.member;
    const std::string givenAt = std::string("out/") + (row.givenAt ? row.givenAt : row.member);
    if (!row.given.empty()) directory.Put(givenAt, row.given);
    if (row.givenStamp != 0) {
      // Access time and modification time, both set before the run, because -u decides by
      // comparing the file's time with the member's.
      const timespec times[2] = {{row.givenStamp, 0}, {row.givenStamp, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    // A directory with something in it stands at the member's own name, and even -f must refuse to
    // replace it.
    if (row.reason && std::string(row.reason) == "directory_in_the_way") {
      std::filesystem::create_directories(file / "sub");
    }

    std::vector<std::string> arguments = {"extract", "--json", "-C", "out"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.push_back(row.archive);
    // The one member alone, where a pattern can name it.
    if (row.count == 1) arguments.push_back(row.member);
    ProgramResult result;
    if (row.fileSizeBlocks == 0) {
      result = RunQxf(arguments, "", directory.Path());
    } else {
      // The shell sets the limit and then becomes qxf through exec, so the limit holds for qxf and
      // its exit status comes back unchanged. The arguments travel as "$1" to "$6", quoted, and
      // need no escaping; "$0" is the executable.
      std::string command = "ulimit -f " + std::to_string(row.fileSizeBlocks) + "; exec \"$0\"";
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        command += " \"$" + std::to_string(i + 1) + "\"";
      }
      std::vector<std::string> shell = {"-c", command, QXF_EXECUTABLE};
      shell.insert(shell.end(), arguments.begin(), arguments.end());
      result = RunProgram("/bin/sh", shell, "", directory.Path());
      // RunProgram does not check the schema as RunQxf does, so this branch does it itself.
      EXPECT_EQ(SchemaErrors(result.output), "");
    }
    const Json document = Parse(result);
    EXPECT_EQ(document["exit_status"], result.exitCode);
    // A pointer into document, left null when no member has the name; the fatal check below
    // catches that before it is used.
    const Json* found = nullptr;
    for (const Json& member : document["archives"][0]["members"]) {
      if (member["name"] == row.member) found = &member;
    }
    ASSERT_NE(found, nullptr) << result.output;
    const Json& member = *found;
    EXPECT_EQ(member["outcome"], row.outcome);
    // A null C string must not be handed to Json as text, so the JSON null is made explicitly.
    EXPECT_EQ(member["reason"], row.reason ? Json(row.reason) : Json(nullptr));
    EXPECT_EQ(document["archives"][0]["summary"]["outcomes"][row.outcome], row.count);
    // Quiet outcomes have a null message; the ones that speak repeat on standard error what the
    // document says.
    EXPECT_EQ(member["message"].is_string(), row.said) << member["message"];
    if (row.said) {
      EXPECT_NE(result.errors.find(member["message"].get<std::string>()), std::string::npos);
    }

    const std::map<std::string, std::string> files = directory.Files();
    // Four cases follow: a file under the member's name, a partial file from damaged data, a
    // partial file from a failed write, and no file from this run at all.
    if (row.onDisk) {
      ASSERT_TRUE(member["path"].is_string());
      EXPECT_EQ(member["path"], "out/" + std::string(row.member));
      ASSERT_EQ(files.count(member["path"].get<std::string>()), 1u);
      EXPECT_EQ(files.at(member["path"].get<std::string>()), row.onDisk);
    } else if (std::string(row.outcome) == "partial") {
      // What came out, under NAME.partial: the first bytes of the member,
      // and nothing under its name.
      EXPECT_EQ(member["path"], "out/CUT.TXT.partial");
      ASSERT_EQ(files.count("out/CUT.TXT.partial"), 1u);
      const std::string& partial = files.at("out/CUT.TXT.partial");
      EXPECT_GT(partial.size(), 0u);
      EXPECT_EQ(partial.size(), member["damage"]["recovered"].get<std::size_t>());
      // The kept bytes must be a true beginning of the text, not just of the right length.
      EXPECT_EQ(partial, kText.substr(0, partial.size()));
      EXPECT_EQ(files.count("out/CUT.TXT"), 0u);
    } else if (std::string(row.outcome) == "failed") {
      // A write that failed keeps its good bytes aside, and says where.
      EXPECT_EQ(member["path"], "out/NOTES.TXT.partial");
      ASSERT_EQ(files.count("out/NOTES.TXT.partial"), 1u);
      const std::string& partial = files.at("out/NOTES.TXT.partial");
      // How many bytes fit depends on the block size the shell uses for its limit, so the test
      // asks for some bytes and a correct beginning, not for a fixed size.
      EXPECT_GT(partial.size(), 0u);
      EXPECT_EQ(partial, kText.substr(0, partial.size()));
      EXPECT_EQ(files.count("out/NOTES.TXT"), 0u);
    } else {
      EXPECT_TRUE(member["path"].is_null()) << member["path"];
      EXPECT_EQ(files.count("out/" + std::string(row.member)), 0u);
      // A NAME.partial there before stays as it was.
      if (row.givenAt) {
        EXPECT_EQ(files.at(givenAt), row.given);
      }
    }
    // Damage describes the archive's data. A failed write also leaves a partial file, but its data
    // was good, so its damage is null.
    if (std::string(row.outcome) == "damaged" || std::string(row.outcome) == "partial") {
      EXPECT_EQ(member["damage"]["data_ends_early"], true);
    } else {
      EXPECT_TRUE(member["damage"].is_null());
    }
  }
}

// --dry-run --json tells of each member what the run then does, and
// writes nothing.
TEST(QxfJson, DryRunForetellsTheRun) {
  // Four policies for a file that is already there. The first element spells out its type because
  // the type of the list is deduced from it; the others are bare braces.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-n"}, {"-f"}, {"-u"}, {"--freshen"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    ScratchDirectory directory;
    directory.Put("GOOD.QXF", kGood);
    directory.Put("DAMAGED.QXF", kDamaged);
    directory.Put("UNSAFE.QXF", kUnsafe);
    // Gives the policies something to decide on; the other members find no file in their way.
    directory.Put("out/README.TXT", "mine");
    std::vector<std::string> arguments = {"extract", "--json", "-C", "out"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The three archives together bring in good, cut and refused members, so the forecast has to
    // cover damage in the data as well as the state of the disk.
    for (const char* archive : {"GOOD.QXF", "DAMAGED.QXF", "UNSAFE.QXF"})
      arguments.push_back(archive);
    std::vector<std::string> dry = arguments;
    dry.push_back("--dry-run");
    const auto before = directory.Files();
    const ProgramResult plan = RunQxf(dry, "", directory.Path());
    // Has to hold before the real run starts: both runs must meet the same disk for their
    // documents to be comparable.
    EXPECT_EQ(directory.Files(), before);
    const ProgramResult run = RunQxf(arguments, "", directory.Path());
    const Json planned = Parse(plan);
    const Json done = Parse(run);
    EXPECT_EQ(planned["dry_run"], true);
    EXPECT_EQ(done["dry_run"], false);
    EXPECT_EQ(planned["exit_status"], done["exit_status"]);
    ASSERT_EQ(planned["archives"].size(), done["archives"].size());
    for (std::size_t a = 0; a < done["archives"].size(); ++a) {
      const Json& foretold = planned["archives"][a]["members"];
      const Json& members = done["archives"][a]["members"];
      ASSERT_EQ(foretold.size(), members.size());
      for (std::size_t m = 0; m < members.size(); ++m) {
        SCOPED_TRACE(members[m]["name"]);
        EXPECT_EQ(foretold[m]["outcome"], members[m]["outcome"]);
        EXPECT_EQ(foretold[m]["reason"], members[m]["reason"]);
        // The path is foretold too, including a NAME.partial that does not exist yet at the time
        // of the dry run.
        EXPECT_EQ(foretold[m]["path"], members[m]["path"]);
      }
      EXPECT_EQ(planned["archives"][a]["summary"], done["archives"][a]["summary"]);
    }
  }
}

// Once the command is known, a usage error still gives a document, with
// the error and exit status 2.
TEST(QxfJson, UsageErrorsGiveADocument) {
  struct Row {
    std::vector<std::string> arguments;
    const char* command;  // null: no document, the command is not known or has no JSON
  };
  // In order: no archive given, an unknown option, two options that exclude each other, and a job
  // count of 0. The aliases t and x are reported under their full names. In the last row "--" ends
  // the options, so "--json" is taken as an archive's name and no document is due.
  const std::vector<Row> rows = {
      {{"list", "--json"}, "list"},
      {{"-q", "t", "--json", "--no-such-option", "A.QXF"}, "test"},
      {{"x", "--json", "-f", "-n", "A.QXF"}, "extract"},
      {{"extract", "--json", "-j", "0", "A.QXF"}, "extract"},
      {{"unpack", "--json", "A.QXF"}, nullptr},
      {{"cat", "--json", "A.QXF", "B"}, nullptr},
      {{"list", "--", "--json"}, nullptr},
  };
  ScratchDirectory directory;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    // Run without RunQxf, since some rows rightly print no document that could be checked against
    // the schema.
    const ProgramResult result = RunProgram(QXF_EXECUTABLE, row.arguments, "", directory.Path());
    if (row.command == nullptr) {
      EXPECT_EQ(result.output, "");
      continue;
    }
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(SchemaErrors(result.output), "");
    const Json document = Parse(result);
    EXPECT_EQ(document["command"], row.command);
    EXPECT_EQ(document["error"]["kind"], "usage");
    // People still get the message on standard error, in the same words as in the document.
    EXPECT_NE(result.errors.find(document["error"]["message"].get<std::string>()),
              std::string::npos);
    EXPECT_EQ(document["exit_status"], 2);
    EXPECT_EQ(document["archives"], Json::array());
  }
}

// Every control character reaches standard output escaped, DEL and the C1
// controls too, and reads back as it was.
TEST(QxfJson, ControlCharactersAreEscaped) {
  // The bytes c2 9b are the UTF-8 form of U+009B, one of the C1 controls. The path is valid UTF-8,
  // so it must come back whole from the text alone.
  const std::string path = "A\x7f\xc2\x9b\t.QXF";
  ScratchDirectory directory;
  // The comment is the terminal sequence that clears the screen: printed raw, it would act on the
  // terminal of whoever runs list.
  directory.Put(path, WriteArchive(Archive("\x1b[2J", {Member("B\x1b\x7f\x01", "x")})));
  const ProgramResult result = RunQxf({"list", "--json", path}, "", directory.Path());
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // The search covers the whole output, so the document's own layout may not use tabs either.
  for (const std::string raw : {"\x7f", "\x1b", "\x01", "\t", "\xc2\x9b"}) {
    EXPECT_EQ(result.output.find(raw), std::string::npos) << ::testing::PrintToString(raw);
  }
  EXPECT_NE(result.output.find("A\\u007f\\u009b\\t.QXF"), std::string::npos) << result.output;
  // Taken by value, because the parsed document is a temporary that ends with this statement.
  const Json archive = Parse(result)["archives"][0];
  EXPECT_EQ(archive["path"], path);
  // Code page 437 also has pictures for the codes below 0x20 and for 0x7f; the text must give the
  // control characters instead.
  EXPECT_EQ(archive["comment"]["text"], "\x1b[2J");
  EXPECT_EQ(archive["members"][0]["name"], "B\x1b\x7f\x01");
}

// The schema as it stands for each version. A change to the schema that
// adds a field or a value keeps the version: add the new digest beside the
// old under the same version. A field that changes its meaning raises the
// version (kJsonVersion, the schema's "qxf_json" and qxf.1 together): add
// the digest under the new one.
TEST(QxfJson, TheSchemaChangesOnlyWithItsVersion) {
  // A multimap, since one version may have several digests, one for each compatible state of the
  // schema.
  const std::multimap<int, std::string> known = {
      {1, "547ff0053b410b5f"},
      {1, "9bf2f4fa3f9f9752"},
      {1, "47393ca5ab57e403"},
  };
  std::ifstream file(std::string(BRISKOUT_SOURCE_DIR) + "/docs/qxf-json.schema.json");
  const Json schema = Json::parse(file);
  const int version = schema["properties"]["qxf_json"]["const"];
  // FNV-1a over the schema's compact text: the same on every machine.
  std::uint64_t digest = 14695981039346656037u;
  // dump writes no white space and sorts the keys of objects, so a new layout or key order in the
  // file leaves the digest alone; the order within arrays still counts. The cast matters where
  // char is signed: a byte from 0x80 up would otherwise be widened as a negative number and change
  // the result.
  for (const char c : schema.dump()) {
    digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  std::ostringstream hex;
  // Printed without leading zeros, so an entry in the table has to be written as the failure
  // message shows it.
  hex << std::hex << digest;
  bool listed = false;
  // A version that is not in the table gives an empty range, and listed stays false.
  for (auto [at, end] = known.equal_range(version); at != end; ++at)
    listed |= at->second == hex.str();
  EXPECT_TRUE(listed) << "the schema of version " << version << " is now " << hex.str();

  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  // Ties the program to the schema: the number it prints must be the one the schema demands.
  EXPECT_EQ(Parse(RunQxf({"list", "--json", "GOOD.QXF"}, "", directory.Path()))["qxf_json"],
            version);
}

// The manual's --json examples, as they stand there, through bash and jq.
TEST(QxfJson, TheManualsExamplesRun) {
  ScratchDirectory directory;
  directory.Put("GAMES.QXF", kGood);
  directory.Put("out/README.TXT", "mine");
  // The directory of the tested executable comes first, so that the plain name qxf in the examples
  // finds this build. The path is put between single quotes below and must not contain one.
  const std::string path =
      std::filesystem::path(QXF_EXECUTABLE).parent_path().string() + ":" + std::getenv("PATH");
  struct Example {
    std::string command;
    std::string output;
  };
  // The raw strings need the delimiter x, because the jq programs themselves contain a closing
  // parenthesis followed by a quote. "written" is followed by two spaces since a null reason
  // becomes an empty string between them.
  const std::vector<Example> examples = {
      {R"x(qxf list --json *.QXF | jq -r '.archives[].members[] | "\(.size) \(.name)"')x",
       "14 README.TXT\n10000 NOTES.TXT\n10 ODD.BIN\n"},
      {"qxf x --json -n -C out GAMES.QXF | jq -r \\\n"
       R"x(    '.archives[].members[] | "\(.outcome) \(.reason // "") \(.path // .name)"')x",
       "kept_existing no_clobber out/README.TXT\nwritten  out/NOTES.TXT\nwritten  out/ODD.BIN\n"},
  };
  for (const Example& example : examples) {
    // Without pipefail the status would be that of jq alone, and a failure of qxf in front of the
    // pipe would go unnoticed.
    const ProgramResult result =
        RunProgram("/bin/bash", {"-c", "PATH='" + path + "'; set -o pipefail; " + example.command},
                   "", directory.Path());
    EXPECT_EQ(result.exitCode, 0) << example.command << "\n" << result.errors;
    EXPECT_EQ(result.output, example.output) << example.command;
  }
}

}  // namespace
}  // namespace briskout::testing
