// qxf end to end: the real executable run in a fresh directory on archives
// made by the writer, its standard output compared byte for byte, its
// messages looked for on standard error, its exit status, and the files on
// disk compared whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/manual_examples.h"
#include "tests/support/mount_process.h"
#include "tests/support/qxf_run.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::DosDate;
using writer::DosTime;
using writer::kLzwMethodByte;
using writer::Member;
using writer::WriteArchive;
using Files = std::map<std::string, std::string>;
using namespace std::string_literals;

// These are 14 bytes, a count that kGoodListing spells out in its first row and again in its
// total, so a change to this text has to be carried into both.
const std::string kReadme = "hello\r\nworld\r\n";
// The loop stops at exactly 10,000 bytes: ten rows of 8, ninety of 9 and nine hundred of 10 give
// 9,890, and the ten rows from 1000 to 1009 add 11 each. kGoodListing prints that size, so another
// wording of the rows would change the listing as well.
const std::string kNotes = [] {
  std::string text;
  for (int i = 0; text.size() < 10'000; ++i) text += "note " + std::to_string(i) + "\r\n";
  return text;
}();
// The step of 7 runs through the 256 byte values and the term i / 300 shifts the pattern by one
// every 300 bytes. Output that lost or repeated a stretch therefore differs from the expected
// bytes instead of lining up again by chance.
const std::string kGame = [] {
  std::string bytes(50'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 300);
  return bytes;
}();

// The order matters beyond the listing: kDamaged takes index 1 as GAME.EXE and computes where its
// data begins from README.TXT standing before it, and the long listing test takes index 2 as the
// last member. README.TXT is given no date or time and so gets the writer's default, which
// kReadmeStamp repeats.
std::vector<Member> GoodMembers() {
  return {
      Member("README.TXT", kReadme),
      Member("GAME.EXE", kGame, DosDate(1993, 1, 2), DosTime(3, 4, 6), kLzwMethodByte),
      Member("NOTES.TXT", kNotes, DosDate(1994, 12, 31), DosTime(23, 59, 58), kLzwMethodByte),
  };
}

// Constants at namespace scope are initialized in the order they are written here, so this one has
// to stay below kReadme, kNotes and kGame, and below it must stay whatever is built from it. Moved
// up, it would read strings that are not constructed yet.
const std::string kGood = WriteArchive(Archive("Old games\r\nfrom 1994\r\n", GoodMembers()));
const Files kAllGood = {{"README.TXT", kReadme}, {"GAME.EXE", kGame}, {"NOTES.TXT", kNotes}};

// Cut inside the coded data of GAME.EXE, which is then the last member.
const std::string kDamaged = [] {
  // The offset adds up the layout: 6 bytes of archive header, 22 of comment, then 13 fixed bytes
  // per entry, the name with one byte after it, and the data. README.TXT takes 13 + 11 + 14 = 38
  // bytes and the head of GAME.EXE 13 + 9 = 22, so its data begins at 6 + 22 + 38 + 22 = 88. Half
  // of the coded data is kept after that, which also drops NOTES.TXT. A longer archive comment or
  // a renamed member means new numbers here.
  const std::vector<Member> members = GoodMembers();
  const std::size_t gameData = 6 + 22 + (13 + 11 + kReadme.size()) + (13 + 9);
  return kGood.substr(0, gameData + writer::EntryData(members[1]).size() / 2);
}();

// "RÉSUMÉ.TXT" in code page 437, and a name holding ESC and BEL.
const std::string kResume = "R\x90SUM\x90.TXT";
const std::string kNames =
    WriteArchive(Archive("", {Member(kResume, "cv"), Member("A\x1b[2J\a", "bell")}));

// Names that a pattern or an unescaped listing would confuse: the text
// \x09 and a tab, a star and what it matches, the same name in two cases.
const std::string kOdd =
    WriteArchive(Archive("", {Member("A\\x09", "text"), Member("A\t", "tab"), Member("A*B", "star"),
                              Member("AXB", "x"), Member("a*b", "lower")}));

// Text longer than the 64 KiB that -a looks at, with a 0 byte after them:
// converted as it goes, a CR LF wherever the pieces fall.
const std::string kLongText = [] {
  // A row is 7 bytes of text, the number and CR LF, so rows grow from 10 to 14 bytes as the number
  // gains digits. The line ends thus do not settle at one fixed distance, and some can fall across
  // the border between two pieces of a conversion done in parts.
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i) text += "r\x82sum\x82 " + std::to_string(i) + "\r\n";
  return text;
}();
// The same as -a writes it: LF line ends, code page 437 in UTF-8.
std::string Converted(const std::string& text) {
  // This is a small model of the conversion and knows just what its inputs hold: \x82 is the one
  // byte above ASCII in them, so it is the one mapped, to the two bytes of its UTF-8 form. A CR
  // goes only when an LF follows; a lone CR and a 0 byte pass through. Text with other code page
  // 437 letters would need more cases here.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\x82' ? std::string("\xC3\xA9") : std::string(1, text[i]);
  }
  return out;
}
// The two 0 bytes sit on either side of the 64 KiB border. In LATE.TXT it follows more than
// 200,000 bytes of text, so the member still counts as text and is converted; in EARLY.BIN it is
// at offset 3, so the member comes out with its CR LF pairs untouched.
const std::string kLong = WriteArchive(Archive(
    "", {Member("LONG.TXT", kLongText, DosDate(1994, 1, 1), DosTime(1, 1, 2), kLzwMethodByte),
         Member("LATE.TXT", kLongText + std::string(1, '\0') + "\r\n"),
         Member("EARLY.BIN", "a\r\n" + std::string(1, '\0') + kLongText)}));

// A member larger than cat holds from a pipe for the names after the first.
const std::string kHugeData(17 << 20, 'h');
// HUGE.DAT stands before A.TXT, so naming A.TXT first on a pipe means that the large member passes
// before it is wanted. Its 17 << 20 = 17,825,792 bytes exceed the limit of 16,777,216 that the
// expected message states; from a file the same request succeeds because the archive can be read
// again.
const std::string kHuge =
    WriteArchive(Archive("", {Member("HUGE.DAT", kHugeData), Member("A.TXT", "a")}));

// The one harmless name comes last, so finding OK.TXT on disk shows that a refused name does not
// end the run.
const std::string kUnsafe =
    WriteArchive(Archive("", {Member("..", "up"), Member("A/B", "slash"), Member("C:X", "drive"),
                              Member("", "none"), Member("OK.TXT", "fine")}));

// The stamp of README.TXT (the writer's default), in local time as the
// files receive it.
const std::time_t kReadmeStamp = [] {
  std::tm local{};
  local.tm_year = 1992 - 1900;
  local.tm_mon = 5 - 1;
  local.tm_mday = 17;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 8;
  // With -1, mktime works out for itself whether summer time applied on that day. A fixed 0 would
  // put the stamp an hour off in zones that had it in May, and the -u case that needs a file of
  // exactly the member's age would compare unequal times. The 8 seconds are even, as DOS times
  // count seconds in twos.
  local.tm_isdst = -1;
  return std::mktime(&local);
}();

// 1985 and 2010, older and newer than every member.
const std::time_t kOld = 473'385'600;
// Both values are midnight UTC on 1 January. The members they are compared with date from 1992 to
// 1994, years away from either, so the local time zone cannot turn a comparison round.
const std::time_t kNew = 1'262'304'000;

// Rows fill these fields by position, so a new field belongs at the end; one put in the middle
// would shift the values of the rows. A row that needs a late field writes {} for those before it,
// as the rows with standard input do.
struct Case {
  // This also becomes the name of the GoogleTest case, so it has to be unique within the table and
  // made of letters and digits.
  const char* name;
  std::vector<std::string> arguments;
  int exitCode = 0;
  // Left unset, the output is not looked at, as for the help texts; an empty string instead
  // demands that nothing is printed.
  std::optional<std::string> output = {};  // standard output exactly
  std::vector<std::string> errors = {};    // each found in standard error; none: it is empty
  Files given = {};                        // besides the archives
  std::map<std::string, std::time_t> stamps = {};  // of given files
  // Unset and empty differ here too: {} skips the check of the disk, while Files{} demands that no
  // file is there apart from those in kArchives.
  std::optional<Files> after = {};                 // every file besides the archives, whole
  std::string input = {};                          // standard input
  bool readOnly = false;                           // the given files lose their write bits
};

// The second member's `next` leads back to the first: the walk must stop.
const std::string kLoop = [] {
  std::vector<Member> members = {Member("A", "a"), Member("B", "b"), Member("C", "c")};
  // With an empty archive comment the first entry starts at offset 6, right after the header, so B
  // now links back to A. C is still written into the archive but the chain no longer leads to it,
  // and the expected listing has rows for A and B alone.
  members[1].next = 6;
  return WriteArchive(Archive("", members));
}();

// Names for patterns that a command-line library could take for its own
// syntax: brackets, a comma, a leading "-".
const std::string kDemo = WriteArchive(Archive(
    "", {Member("B", "bee"), Member("A", "ay"), Member("HELLO.B", "hello"),
         Member("UPDATE.C", "update"), Member("-DASH.TXT", "dash"), Member("README.TXT", "read")}));

// The whole set is laid out in the directory of each QxfCli and QxfDryRun case, and QxfCli takes
// these names away again before it compares files. A member extracted under one of these names
// would therefore drop out of that comparison. The keys also decide what an argument means:
// archive.bin is there to be recognized by its content without the usual suffix, and EMPTY.QXF and
// NOT.QXF to have the suffix without the content.
const Files kArchives = {
    {"GOOD.QXF", kGood},
    {"DAMAGED.QXF", kDamaged},
    {"NAMES.QXF", kNames},
    {"ODD.QXF", kOdd},
    {"LONG.QXF", kLong},
    {"UNSAFE.QXF", kUnsafe},
    {"NOT.QXF", "hello, world"},
    {"EMPTY.QXF", ""},
    {"LOOP.QXF", kLoop},
    {"SELF.QXF", WriteArchive(Archive("", {Member("SELF.QXF", "me")}))},
    {"DEMO.QXF", kDemo},
    {"OTHER.QXF", WriteArchive(Archive("", {Member("README.TXT", "another"),
                                            Member("GAME.EXE", kGame, DosDate(1993, 1, 2),
                                                   DosTime(3, 4, 6), kLzwMethodByte)}))},
    {"archive.bin", kGood},
    {"TWICE.QXF", WriteArchive(Archive("", {Member("A.TXT", "one"), Member("A.TXT", "two")}))},
};

// The map is taken by value, so kAllGood itself stays whole; a name that is not in it is passed
// over.
Files Without(Files files, const std::vector<std::string>& names) {
  for (const std::string& name : names) files.erase(name);
  return files;
}

// Where both maps hold a path, the bytes of `more` win. That is how a row says that one file kept
// its old content, as in With(kAllGood, {{"README.TXT", "mine"}}), and how a case can put its own
// file in place of a shared archive.
Files With(Files files, const Files& more) {
  for (const auto& [path, bytes] : more) files[path] = bytes;
  return files;
}

// Some rows cut their expectation out of this text. The one for standard input keeps everything
// from the first line end on and puts its own first line before it; the one for -q takes what lies
// between the row that begins with 14 and the closing rule. That search finds the closing rule and
// not the upper one because the upper one has dashes under Date and Time where the closing one has
// blanks. The total is 14 + 50,000 + 10,000 = 60,014.
const std::string kGoodListing =
    "Archive: GOOD.QXF\n"
    "Old games\n"
    "from 1994\n"
    "      Size  Date       Time      Name\n"
    "----------  ---------- --------  ----\n"
    "        14  1992-05-17 13:45:08  README.TXT\n"
    "     50000  1993-01-02 03:04:06  GAME.EXE\n"
    "     10000  1994-12-31 23:59:58  NOTES.TXT\n"
    "----------                       ----\n"
    "     60014                       3 members\n";

// The exit codes follow one scheme. 2 stands for a usage mistake or for an archive that cannot be
// opened or is none; 1 for a run that left something undone or found damage, such as a name
// without a match, a file kept with a message, or contents that differ between archives; 0 for the
// rest, including files that -n, -u or --freshen pass over quietly. With several archives the
// highest code is the one returned, as the row with NOT.QXF and DAMAGED.QXF shows.
std::vector<Case> Cases() {
  const std::string stdinOnly = kGood;
  // Some literals are split in two, such as "\x9b" "1m", because a hex escape takes in every hex
  // digit that follows it: written in one piece, the 1 would become part of the escape.
  return {
      {"ListsCommentMembersAndTotal", {"list", "GOOD.QXF"}, 0, kGoodListing},
      {"ListReadsStandardInput",
       {"l", "-"},
       0,
       "Archive: -" + kGoodListing.substr(kGoodListing.find('\n')),
       {},
       {},
       {},
       {},
       kGood},
      {"ListsCp437NamesAsUtf8AndEscapesControls",
       {"list", "-q", "NAMES.QXF"},
       0,
       "         2  1992-05-17 13:45:08  R\xC3\x89SUM\xC3\x89.TXT\n"
       "         4  1992-05-17 13:45:08  A\\x1b[2J\\x07\n"},
      {"ListEscapesABackslashApartFromAControl",
       {"list", "-q", "ODD.QXF"},
       0,
       "         4  1992-05-17 13:45:08  A\\\\x09\n"
       "         3  1992-05-17 13:45:08  A\\x09\n"
       "         4  1992-05-17 13:45:08  A*B\n"
       "         1  1992-05-17 13:45:08  AXB\n"
       "         5  1992-05-17 13:45:08  a*b\n"},
      {"MessagesEscapeC1ControlsOfAPath",
       {"list",
        "\xc2\x9b"
        "31mX.qxf",
        "\x9b"
        "1m\\.qxf"},
       2,
       "",
       {"qxf: \\xc2\\x9b31mX.qxf: no such archive", "qxf: \\x9b1m\\\\.qxf: no such archive"}},
      {"CatOfExactNamesAndPatternsInTheOrderGiven",
       {"p", "ODD.QXF", "--exact", "a*b", "A?B", "--exact=A\t"},
       0,
       // A?B matches a*b too: patterns do not mind case.
       "lowerstarxlowertab"},
      {"AnExactNameIsNoPatternAndCaseCounts",
       {"p", "ODD.QXF", "--exact", "A?B", "--exact", "axb"},
       1,
       "",
       {"qxf: ODD.QXF: A?B: no member matches", "qxf: ODD.QXF: axb: no member matches"}},
      {"ExtractOfAnExactName",
       {"x", "ODD.QXF", "--exact", "A*B"},
       0,
       "",
       {},
       {},
       {},
       Files{{"A*B", "star"}}},
      {"TestOfAnExactName",
       {"t", "-v", "ODD.QXF", "--exact", "A\\x09"},
       0,
       "OK A\\\\x09\nODD.QXF: 1 member tested, no errors\n"},
      {"CatNeedsAMemberOrAnExactName", {"p", "ODD.QXF"}, 2, "", {"qxf: cat: name the members"}},
      {"ListOfWhatIsNoArchive", {"list", "NOT.QXF"}, 2, "", {"qxf: NOT.QXF: not a .QXF archive"}},
      {"ListOfAMissingFile", {"list", "NONE.QXF"}, 2, "", {"qxf: NONE.QXF: no such archive"}},
      {"AMissingFileOfAnotherName",
       {"list", "NONE"},
       2,
       "",
       {"qxf: NONE: cannot open it: no such file or directory"}},
      {"ListOfAnEmptyFile",
       {"list", "EMPTY.QXF"},
       2,
       "",
       {"qxf: EMPTY.QXF: not a .QXF archive: the file is empty"}},
      {"ChainLeadingBackIsDamage",
       {"list", "-q", "LOOP.QXF"},
       1,
       "         1  1992-05-17 13:45:08  A\n         1  1992-05-17 13:45:08  B\n",
       {"qxf: LOOP.QXF: damaged archive: the chain of members breaks off after B"}},
      {"ControlCharactersOfAPathAreEscaped",
       {"list", "A\x1b[2J.QXF"},
       2,
       "",
       {"qxf: A\\x1b[2J.QXF: no such archive"}},
      {"HelpOfACommand", {"extract", "-h"}, 0, std::nullopt, {}},
      {"Version", {"--version"}, 0, "qxf 1.0\n"},
      {"VersionAfterACommand", {"test", "--version"}, 0, "qxf 1.0\n"},
      {"CommonOptionBeforeTheCommand",
       {"-q", "list", "GOOD.QXF"},
       0,
       kGoodListing.substr(kGoodListing.find("        14"),
                           kGoodListing.find("----------                       ----") -
                               kGoodListing.find("        14"))},
      {"WorstOfSeveralArchives",
       {"list", "-q", "NOT.QXF", "DAMAGED.QXF"},
       2,
       std::nullopt,
       {"qxf: NOT.QXF: not a .QXF archive"}},

      {"ExtractsEveryMember", {"extract", "GOOD.QXF"}, 0, "", {}, {}, {}, kAllGood},
      {"ExtractsFromStandardInput", {"x", "-"}, 0, "", {}, {}, {}, kAllGood, kGood},
      {"ExtractsByPatternInAnyCase",
       {"x", "GOOD.QXF", "*.txt"},
       0,
       "",
       {},
       {},
       {},
       Without(kAllGood, {"GAME.EXE"})},
      {"ExtractsLessExcludes",
       {"x", "GOOD.QXF", "-x", "*.EXE", "--exclude", "n*"},
       0,
       "",
       {},
       {},
       {},
       Files{{"README.TXT", kReadme}}},
      // -x takes the one word after it, wherever it stands; every word is
      // matched as typed.
      {"ExcludeAfterTheArchiveTakesOneWord",
       {"x", "GOOD.QXF", "-x", "GAME.EXE", "README.TXT"},
       0,
       "",
       {},
       {},
       {},
       Files{{"README.TXT", kReadme}}},
      {"ExcludeBeforeTheArchive",
       {"x", "-x", "GAME.EXE", "GOOD.QXF", "README.TXT", "*.EXE"},
       0,
       "",
       {},
       {},
       {},
       Files{{"README.TXT", kReadme}}},
      {"ExcludeWithABracketSet",
       {"extract", "-C", "x", "DEMO.QXF", "-x", "[HU]*.[BC]", "--exclude=[AB-]*"},
       0,
       "",
       {},
       {},
       {},
       Files{{"x/README.TXT", "read"}}},
      {"BracketsOfAnArchiveAreKept",
       {"list", "[ab]"},
       2,
       "",
       {"qxf: [ab]: cannot open it"},
       {{"ab", kGood}}},
      {"ACommaInBracketsIsOnePattern", {"cat", "DEMO.QXF", "[a,b]"}, 0, "beeay"},
      // A typed word that begins as the parser's stand-ins do is a word like
      // any other.
      {"AWordThatLooksLikeAStandIn",
       {"list",
        "\x1f"
        "99"},
       2,
       "",
       {"qxf: \\x1f99: cannot open it"}},
      // The parser's message quotes the word as typed, not its stand-in.
      {"AMessageQuotesABracketedWordAsTyped",
       {"test", "-j", "[4]", "GOOD.QXF"},
       2,
       "",
       {"qxf: --jobs: Value [4] not in range"}},
      {"ALeadingDashAfterTheEndOfOptions",
       {"x", "DEMO.QXF", "--", "-DASH.TXT"},
       0,
       "",
       {},
       {},
       {},
       Files{{"-DASH.TXT", "dash"}}},
      // Several archives: the words that are archives, and the patterns for
      // all of them.
      {"SeveralArchivesWithPatterns",
       {"x", "-C", "out", "GOOD.QXF", "DEMO.QXF", "N*", "*.C", "?DASH*"},
       0,
       "",
       {},
       {},
       {},
       Files{{"out/NOTES.TXT", kNotes}, {"out/-DASH.TXT", "dash"}, {"out/UPDATE.C", "update"}}},
      {"ASharedNameFollowsThePolicy",
       {"x", "OTHER.QXF", "GOOD.QXF", "README.TXT", "GAME.EXE"},
       1,
       "",
       {"qxf: GOOD.QXF: README.TXT: README.TXT was written from OTHER.QXF in this run; not "
        "replaced",
        "qxf: README.TXT: came from more than one archive with different contents (OTHER.QXF, "
        "GOOD.QXF); the file holds the one from OTHER.QXF"},
       {},
       {},
       Files{{"README.TXT", "another"}, {"GAME.EXE", kGame}}},
      {"ASharedNameReplacedByForce",
       {"x", "-f", "OTHER.QXF", "GOOD.QXF", "README.TXT", "GAME.EXE"},
       1,
       "",
       {"qxf: README.TXT: came from more than one archive with different contents (OTHER.QXF, "
        "GOOD.QXF); the file holds the one from GOOD.QXF"},
       {},
       {},
       Files{{"README.TXT", kReadme}, {"GAME.EXE", kGame}}},
      {"EachArchiveIntoItsOwnDirectory",
       {"x", "--each", "-C", "out", "OTHER.QXF", "GOOD.QXF", "README.TXT"},
       0,
       "",
       {},
       {},
       {},
       Files{{"out/OTHER/README.TXT", "another"}, {"out/GOOD/README.TXT", kReadme}}},
      {"AnArchiveByItsMagic",
       {"t", "GOOD.QXF", "archive.bin", "README.TXT"},
       0,
       "GOOD.QXF: 1 member tested, no errors\narchive.bin: 1 member tested, no errors\n"},
      {"AMistypedArchiveIsNoPattern",
       {"t", "GOOD.QXF", "GOD.QXF"},
       2,
       "GOOD.QXF: 3 members tested, no errors\n",
       {"qxf: GOD.QXF: no such archive"}},
      {"APatternMatchingInNoArchive",
       {"p", "GOOD.QXF", "DEMO.QXF", "B", "NONE"},
       1,
       "bee",
       {"qxf: NONE: no member of the 2 archives matches"}},
      {"PatternMatchingNothing",
       {"x", "GOOD.QXF", "README.TXT", "*.DOC"},
       1,
       "",
       {"qxf: GOOD.QXF: *.DOC: no member matches"},
       {},
       {},
       Files{{"README.TXT", kReadme}}},
      {"IntoANewDirectoryWithSpaces",
       {"x", "-C", "new dir/with spaces", "GOOD.QXF", "GAME.EXE"},
       0,
       "",
       {},
       {},
       {},
       Files{{"new dir/with spaces/GAME.EXE", kGame}}},
      {"LowerCaseNames",
       {"x", "-L", "GOOD.QXF", "*.TXT"},
       0,
       "",
       {},
       {},
       {},
       Files{{"readme.txt", kReadme}, {"notes.txt", kNotes}}},
      {"LowerCaseOfEveryLetter",
       {"x", "-L", "NAMES.QXF", "R?SUM?.TXT"},
       0,
       "",
       {},
       {},
       {},
       Files{{"r\xC3\xA9sum\xC3\xA9.txt", "cv"}}},
      {"ASecondMemberOfOneName",
       {"x", "TWICE.QXF"},
       1,
       "",
       {"qxf: TWICE.QXF: A.TXT: A.TXT was written in this run, from an earlier member of that "
        "name; not replaced"},
       {},
       {},
       Files{{"A.TXT", "one"}}},
      {"ASecondMemberOfOneNameByForce",
       {"x", "-f", "TWICE.QXF"},
       0,
       "",
       {},
       {},
       {},
       Files{{"A.TXT", "two"}}},
      {"Cp437NamesBecomeUtf8Files",
       {"x", "NAMES.QXF", "R?SUM?.TXT"},
       0,
       "",
       {},
       {},
       {},
       Files{{"R\xC3\x89SUM\xC3\x89.TXT", "cv"}}},
      {"UnsafeNamesAreLeftOut",
       {"x", "UNSAFE.QXF"},
       1,
       "",
       {"qxf: UNSAFE.QXF: ..: the name could lead out of the target directory; not extracted",
        "qxf: UNSAFE.QXF: A/B: the name could lead", "qxf: UNSAFE.QXF: C:X: the name could lead",
        "qxf: UNSAFE.QXF: \"\": the member has no name; not extracted"},
       {},
       {},
       Files{{"OK.TXT", "fine"}}},
      {"TextMembersConvertedWithA",
       {"x", "-a", "-v", "GOOD.QXF", "README.TXT", "GAME.EXE"},
       0,
       "extracted README.TXT (text, converted)\nextracted GAME.EXE\n",
       {},
       {},
       {},
       Files{{"README.TXT", "hello\nworld\n"}, {"GAME.EXE", kGame}}},
      {"DirectoryThatCannotBeMade",
       {"x", "-C", "README.TXT/sub", "GOOD.QXF"},
       1,
       "",
       {"qxf: README.TXT/sub: cannot make the directory: not a directory"},
       {{"README.TXT", "a file"}},
       {},
       Files{{"README.TXT", "a file"}}},
      {"DamagedMemberIsReported",
       {"x", "DAMAGED.QXF", "-x", "NOTES.TXT"},
       1,
       "",
       {"qxf: DAMAGED.QXF: GAME.EXE: damaged data: the code stream ends at byte ",
        " of the archive; good output stops after "}},

      // What stands in the way.
      {"ByDefaultAnExistingFileIsKeptWithAMessage",
       {"x", "GOOD.QXF"},
       1,
       "",
       {"qxf: GOOD.QXF: README.TXT: README.TXT exists; not replaced"},
       {{"README.TXT", "mine"}},
       {},
       With(kAllGood, {{"README.TXT", "mine"}})},
      {"ForceReplaces", {"x", "-f", "GOOD.QXF"}, 0, "", {}, {{"README.TXT", "mine"}}, {}, kAllGood},
      {"ForceMeetsAReadOnlyFile",
       {"x", "-f", "GOOD.QXF", "README.TXT"},
       1,
       "",
       {"qxf: GOOD.QXF: README.TXT: cannot create README.TXT: the file is read-only"},
       {{"README.TXT", "mine"}},
       {},
       Files{{"README.TXT", "mine"}},
       {},
       true},
      {"NeverOverTheArchiveItself",
       {"x", "-f", "SELF.QXF"},
       1,
       "",
       {"qxf: SELF.QXF: SELF.QXF: cannot create SELF.QXF: it is the archive being read"},
       {},
       {},
       Files{}},
      {"NoClobberKeepsQuietly",
       {"x", "-n", "GOOD.QXF"},
       0,
       "",
       {},
       {{"README.TXT", "mine"}},
       {},
       With(kAllGood, {{"README.TXT", "mine"}})},
      {"UpdateReplacesOlderKeepsNewer",
       {"x", "-u", "GOOD.QXF"},
       0,
       "",
       {},
       {{"README.TXT", "older"}, {"NOTES.TXT", "newer"}},
       {{"README.TXT", kOld}, {"NOTES.TXT", kNew}},
       With(kAllGood, {{"NOTES.TXT", "newer"}})},
      {"UpdateKeepsAFileAsNewAsItsMember",
       {"x", "-u", "GOOD.QXF", "README.TXT"},
       0,
       "",
       {},
       {{"README.TXT", "same age"}},
       {{"README.TXT", kReadmeStamp}},
       Files{{"README.TXT", "same age"}}},
      {"FreshenMakesNoNewFiles",
       {"x", "--freshen", "GOOD.QXF"},
       0,
       "",
       {},
       {{"README.TXT", "older"}, {"NOTES.TXT", "newer"}},
       {{"README.TXT", kOld}, {"NOTES.TXT", kNew}},
       Files{{"README.TXT", kReadme}, {"NOTES.TXT", "newer"}}},
      {"PoliciesExcludeEachOther",
       {"x", "-f", "-n", "GOOD.QXF"},
       2,
       "",
       {"qxf: "},
       {},
       {},
       Files{}},

      // test and cat.
      {"TestOfAGoodArchive",
       {"test", "GOOD.QXF"},
       0,
       "GOOD.QXF: 3 members tested, no errors\n",
       {},
       {},
       {},
       Files{}},
      {"TestOfADamagedArchive",
       {"t", "DAMAGED.QXF", "GOOD.QXF"},
       1,
       "DAMAGED.QXF: 2 members tested, 1 damaged; the archive is damaged\n"
       "GOOD.QXF: 3 members tested, no errors\n",
       {"qxf: DAMAGED.QXF: GAME.EXE: damaged data",
        "qxf: DAMAGED.QXF: damaged archive: the chain of members breaks off after GAME.EXE"}},
      // Each message tells its own failure, not one met before.
      {"AFailureIsToldOnlyOfItsOwnArchive",
       {"t", "NONE.QXF", "DAMAGED.QXF"},
       2,
       "DAMAGED.QXF: 2 members tested, 1 damaged; the archive is damaged\n",
       {"qxf: NONE.QXF: no such archive\nqxf: DAMAGED.QXF: GAME.EXE: damaged data: the code "
        "stream ends",
        "qxf: DAMAGED.QXF: damaged archive: the chain of members breaks off after GAME.EXE "
        "(--salvage"}},
      {"TestOfChosenMembers",
       {"t", "-v", "GOOD.QXF", "*.TXT"},
       0,
       "OK README.TXT\nOK NOTES.TXT\nGOOD.QXF: 2 members tested, no errors\n"},
      {"CatWritesTheDataAndNothingElse",
       {"cat", "GOOD.QXF", "GAME.EXE", "readme.txt"},
       0,
       kGame + kReadme},
      {"CatFromStandardInputInTheOrderNamed",
       {"p", "-", "NOTES.TXT", "*.TXT"},
       0,
       kNotes + kReadme + kNotes,
       {},
       {},
       {},
       {},
       kGood},
      {"CatTellsEachMemberAsItsDataGoesOut",
       {"p", "-v", "GOOD.QXF", "NOTES.TXT", "README.TXT", "GAME.EXE"},
       0,
       kNotes + kReadme + kGame,
       {"NOTES.TXT\nREADME.TXT\nGAME.EXE\n"}},
      {"CatConvertsTextWithA",
       {"p", "-a", "GOOD.QXF", "README.TXT", "GAME.EXE"},
       0,
       "hello\nworld\n" + kGame},
      {"CatConvertsATextMemberOfAnySizeAsItGoes",
       {"p", "-a", "LONG.QXF", "LONG.TXT", "LATE.TXT", "EARLY.BIN"},
       0,
       // The first 64 KiB decide: a 0 byte after them is converted as text.
       Converted(kLongText) + Converted(kLongText + std::string(1, '\0') + "\r\n") + "a\r\n" +
           std::string(1, '\0') + kLongText},
      {"CatOutOfOrderReadsAFileAgain",
       {"p", "HUGE.QXF", "A.TXT", "HUGE.DAT", "A.TXT"},
       0,
       "a" + kHugeData + "a",
       {},
       {{"HUGE.QXF", kHuge}}},
      {"CatOutOfOrderFromAPipeHoldsABoundedAmount",
       {"p", "-", "A.TXT", "HUGE.DAT"},
       1,
       "a",
       {"qxf: -: HUGE.DAT: not written for the names after the first: from a pipe, qxf holds at "
        "most 16,777,216 bytes of them"},
       {},
       {},
       {},
       kHuge},
      {"CatOfAMissingMember",
       {"p", "GOOD.QXF", "NONE"},
       1,
       "",
       {"qxf: GOOD.QXF: NONE: no member matches"}},
      {"UsageError", {"extract"}, 2, "", {"qxf: "}},
      {"UnknownCommand",
       {"unpack", "GOOD.QXF"},
       2,
       "",
       {"qxf: unknown command unpack; the commands are list, extract, test, cat, mount and scan\n"
        "Try 'qxf help'.\n"}},

      // Mistakes, answered with what was likely meant.
      {"ANearCommand",
       {"lst", "GOOD.QXF"},
       2,
       "",
       {"qxf: unknown command lst; did you mean list?"}},
      {"AnArchiveWithoutACommand",
       {"GOOD.QXF"},
       2,
       "",
       {"qxf: GOOD.QXF is not a command; to see what the archive holds, use qxf list GOOD.QXF"}},
      {"NoCommand", {"-q"}, 2, "", {"qxf: name a command: list, extract"}},
      {"ANearOption",
       {"x", "--forse", "GOOD.QXF"},
       2,
       "",
       {"qxf: extract: unknown option --forse; did you mean --force?\nTry 'qxf help extract'."},
       {},
       {},
       Files{}},
      {"UnzipsDirectory",
       {"x", "-d", "out", "GOOD.QXF"},
       2,
       "",
       {"qxf: extract: unknown option -d; to extract into a directory, use -C DIR"},
       {},
       {},
       Files{}},
      {"UnzipsOverwrite",
       {"x", "-o", "GOOD.QXF"},
       2,
       "",
       {"unknown option -o; to replace existing files, use -f"}},
      {"UnzipsPipe",
       {"x", "-p", "GOOD.QXF", "README.TXT"},
       2,
       "",
       {"unknown option -p; to write members to standard output, use qxf cat"}},
      {"AnUnknownFlagAmongFlags",
       {"x", "-fz", "GOOD.QXF"},
       2,
       "",
       {"qxf: extract: unknown option -z\nTry"}},
      {"FlagsAndAValueTogether",
       {"x", "-fLCout", "GOOD.QXF", "README.TXT"},
       0,
       "",
       {},
       {},
       {},
       Files{{"out/readme.txt", kReadme}}},
      {"HelpOfACommandByHelp", {"help", "cat"}, 0, std::nullopt, {}},
      {"HelpOfAnUnknownCommand",
       {"help", "lsit"},
       2,
       "",
       {"qxf: unknown command lsit; did you mean list?"}},
  };
}

// A failing case is named, not dumped.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class QxfCli : public ::testing::TestWithParam<Case> {};

// Both the access and the modification time are set, to whole seconds. The ASSERT needs a void
// function and leaves just this helper when it fails; the calling test goes on with the failure
// recorded.
void SetStamp(const std::filesystem::path& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_P(QxfCli, Runs) {
  const Case& c = GetParam();
  ScratchDirectory directory;
  // The case's own files are merged over the shared archives, so on the same path the case wins.
  // HUGE.QXF comes in this way, which spares the other cases a file of 17 MiB.
  for (const auto& [path, bytes] : With(kArchives, c.given)) directory.Put(path, bytes);
  // Stamps are set after the last Put, since writing a file gives it the present time.
  for (const auto& [path, when] : c.stamps) SetStamp(directory.Path() / path, when);
  // Permissions come last, when the test has nothing more to write into these files. Setting them
  // replaces the whole mode, so the owner's read bit is the one bit left.
  for (const auto& [path, bytes] : c.given) {
    if (c.readOnly)
      std::filesystem::permissions(directory.Path() / path, std::filesystem::perms::owner_read);
  }

  const ProgramResult result = RunQxf(c.arguments, c.input, directory.Path());
  EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
  if (c.output && c.output->size() > 4096) {
    // A long output is not diffed line by line: that would take memory by
    // the square of its lines.
    EXPECT_TRUE(result.output == *c.output)
        << result.output.size() << " bytes against " << c.output->size() << " expected";
  } else if (c.output) {
    EXPECT_EQ(result.output, *c.output);
  }
  // A row that lists no message demands silence on standard error, so an unexpected warning fails
  // the case even when output and exit code are right.
  if (c.errors.empty()) {
    EXPECT_EQ(result.errors, "");
  }
  // Each fragment may stand anywhere, so the order of messages is not checked between fragments. A
  // row that cares about the order puts both messages into one fragment with the line end between
  // them, as AFailureIsToldOnlyOfItsOwnArchive does.
  for (const std::string& error : c.errors) {
    EXPECT_NE(result.errors.find(error), std::string::npos) << error << "\nin\n" << result.errors;
  }
  // Files that came through `given` stay in the comparison, so a row lists them in `after` too,
  // with the content they should have at the end. Equality of the whole maps also catches a file
  // left over that no row expects.
  if (c.after) {
    Files files = directory.Files();
    for (const auto& [path, bytes] : kArchives) files.erase(path);
    EXPECT_EQ(files, *c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, QxfCli, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// A member that fails on its way to its file: nothing but a whole member
// ever stands under its name, what was good of it is kept as NAME.partial
// (never over a file), the message tells how many bytes that is, and no
// file aside is left behind.
struct FailedMember {
  const char* name;
  // The bytes are also stored as A.QXF in the directory; a case with a signal names "-" and gets
  // them through a pipe instead.
  std::string archive;  // read from standard input when `signal` is set
  std::vector<std::string> arguments;
  Files given;                      // besides the archive
  std::string failure;              // in the message
  // This is an upper bound, not the exact content: the file has to be a prefix of it and not
  // empty. Rows whose cut is not known to the byte give the whole member, and rows that know it
  // give a shortened string and the count in `failure`.
  std::optional<std::string> kept;  // what NAME.partial must begin with; none: no such file
  // The shell counts this limit in blocks of 512 bytes, so 40 blocks are the 20,480 bytes and 400
  // blocks the 204,800 bytes that the expected messages name.
  int fileSizeBlocks = 0;           // ulimit -f, when not 0
  int signal = 0;                   // sent when half of the archive has been read
};

// These are 4,194,304 bytes whose pattern shifts by one every 4,099 bytes, a length that does not
// divide a power of two. A block of 4,096 bytes copied to the wrong place or left out thus does
// not match what should stand there.
const std::string kLarge = [] {
  std::string bytes(4 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);
  return bytes;
}();
// The entry head is 13 + 10 bytes after the 6 of the archive header, so the data starts at byte 29
// and the archive has 4,194,333 bytes. Cut short by 1,000,000 it ends at byte 3,194,333, which
// leaves 3,194,304 bytes of the member: the two numbers in the message of StoredDataCutShort.
const std::string kLargeStored = WriteArchive(Archive("", {Member("LARGE.DAT", kLarge)}));

std::vector<FailedMember> FailedMembers() {
  return {
      {"DamagedNew", kDamaged, {"x", "A.QXF", "GAME.EXE"}, {}, "damaged data", kGame},
      {"DamagedOverAnExistingFile",
       kDamaged,
       {"x", "-f", "A.QXF", "GAME.EXE"},
       {{"GAME.EXE", "mine"}},
       "GAME.EXE is left as it was, its first ",
       kGame},
      {"PartialNeverOverAFile",
       kDamaged,
       {"x", "A.QXF", "GAME.EXE"},
       {{"GAME.EXE.partial", "mine"}},
       "GAME.EXE.partial is there already",
       std::nullopt},
      {"FileSizeLimit",
       kGood,
       {"x", "-f", "A.QXF", "GAME.EXE"},
       {{"GAME.EXE", "mine"}},
       "cannot write to GAME.EXE: the file-size limit is reached (ulimit -f); GAME.EXE is left as "
       "it was, its first 20,480 good bytes are kept as GAME.EXE.partial",
       kGame.substr(0, 20'480),
       40},
      // The limit met while bytes held back are written: the count is the file's.
      {"FileSizeLimitPastTheBytesHeld",
       kLargeStored,
       {"x", "A.QXF", "LARGE.DAT"},
       {},
       "cannot write to LARGE.DAT: the file-size limit is reached (ulimit -f); LARGE.DAT is not "
       "written, its first 204,800 good bytes are kept as LARGE.DAT.partial",
       kLarge.substr(0, 204'800),
       400},
      // A large stored member is copied into its file past the write-behind:
      // the count is the file's all the same.
      {"FileSizeLimitInTheCopyOverAFile",
       kLargeStored,
       {"x", "-f", "A.QXF"},
       {{"LARGE.DAT", "mine"}},
       "cannot write to LARGE.DAT: the file-size limit is reached (ulimit -f); LARGE.DAT is left "
       "as "
       "it was, its first 204,800 good bytes are kept as LARGE.DAT.partial",
       kLarge.substr(0, 204'800),
       400},
      {"StoredDataCutShort",
       kLargeStored.substr(0, kLargeStored.size() - 1'000'000),
       {"x", "A.QXF"},
       {},
       "the stored data ends at byte 3,194,333 of the archive; good output stops after 3,194,304 "
       "of the member's 4,194,304 bytes; LARGE.DAT is not written, its first 3,194,304 good bytes "
       "are kept as LARGE.DAT.partial",
       kLarge.substr(0, 3'194'304)},
      {"Interrupted",
       kLargeStored,
       {"x", "-f", "-"},
       {{"LARGE.DAT", "mine"}},
       "qxf: -: LARGE.DAT: interrupted; LARGE.DAT is left as it was, its first ",
       kLarge,
       0,
       SIGINT},
      {"Terminated",
       kLargeStored,
       {"x", "-"},
       {},
       "qxf: -: LARGE.DAT: interrupted; LARGE.DAT is not written, its first ",
       kLarge,
       0,
       SIGTERM},
      {"HungUp", kLargeStored, {"x", "-"}, {}, "interrupted", kLarge, 0, SIGHUP},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailedMember.
void PrintTo(const FailedMember& c, std::ostream* out) { *out << c.name; }

// What /proc says of a process: its state letter, and the bytes it has read.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The line reads "pid (name) state ...", and the name may itself hold blanks and parentheses, so
  // the last ')' is the one that ends it; the state letter stands two characters further on. When
  // the process is gone the line is empty and the answer is '?', which matches no state that is
  // waited for.
  const std::size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}
std::uint64_t BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  // The file is a list of "key: number" pairs, and reading by words leaves the colon on the key.
  // rchar counts everything the process got from read calls, not the pipe alone, which is why the
  // caller asks for at least the bytes sent and not for an equal count.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Runs qxf on the first half of `archive` through a pipe, waits until it has
// read all of that and waits for more, and sends it `signal`. Its standard
// error, and whether it ended by that signal.
std::pair<std::string, bool> RunInterrupted(const std::string& archive,
                                            const std::vector<std::string>& arguments, int signal,
                                            const std::filesystem::path& directory) {
  int in[2];
  int err[2];
  if (pipe(in) != 0 || pipe(err) != 0) return {"pipe failed", false};
  const pid_t child = fork();
  // The child gives up its copy of the pipe's writing end; holding it, it would keep its own
  // standard input from ever ending. It leaves by _exit when something fails, so that the exit
  // handlers and buffered output inherited from the test program do not run a second time.
  if (child == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    close(in[1]);
    close(err[0]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<std::string> words{QXF_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers are taken after `words` has its final size, because an insert can move the
    // strings and leave earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Closing err[1] here is what lets the read loop below end: as long as the parent held a writing
  // end, standard error would not reach its end after the child is gone. Without in[0] in the
  // parent, a write to a child that died fails instead of waiting for a reader.
  close(in[0]);
  close(err[1]);
  const std::size_t half = archive.size() / 2;
  std::size_t sent = 0;
  // Half of the archive is about 2 MiB, far more than a pipe holds by default, so write blocks
  // until the child has taken in most of it and may accept less than it is offered.
  while (sent < half) {
    const ssize_t put = write(in[1], archive.data() + sent, half - sent);
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
  }
  // Everything sent is read, and the program sleeps in its next read.
  for (int tries = 0; tries < 2000; ++tries) {
    // Both conditions are needed. The count alone can be reached while the last piece is still
    // being worked on, and a sleeping process alone may be waiting earlier on. After 2,000 rounds
    // of 5 ms, about 10 seconds, the signal is sent regardless, so a stuck program does not hang
    // this loop.
    if (BytesRead(child) >= sent && ProcessState(child) == 'S') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, signal);
  std::string errors;
  char buffer[4096];
  // This reads until the child has ended and its end of the pipe is closed. The writing end of its
  // input is deliberately still open: closed earlier, it would show the program the end of a
  // truncated archive, and the run could end with a message about damage instead of the
  // interruption.
  for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) {
    errors.append(buffer, static_cast<std::size_t>(got));
  }
  close(in[1]);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Ending by the signal itself is asked for, so a program that catches it, tidies up and then
  // exits with an ordinary code does not pass. The parent of an interrupted command can tell the
  // two apart.
  return {errors, WIFSIGNALED(status) && WTERMSIG(status) == signal};
}

class QxfFailedMember : public ::testing::TestWithParam<FailedMember> {};

TEST_P(QxfFailedMember, LeavesTheNameAloneAndKeepsTheGoodBytes) {
  const FailedMember& c = GetParam();
  ScratchDirectory directory;
  directory.Put("A.QXF", c.archive);
  for (const auto& [path, bytes] : c.given) directory.Put(path, bytes);
  std::string errors;
  if (c.signal != 0) {
    bool bySignal = false;
    std::tie(errors, bySignal) = RunInterrupted(c.archive, c.arguments, c.signal, directory.Path());
    EXPECT_TRUE(bySignal) << errors;
  } else {
    // Words are put between single quotes, which works as long as no row has an argument with a
    // single quote in it.
    std::string command = QXF_EXECUTABLE;
    for (const std::string& word : c.arguments) command += " '" + word + "'";
    if (c.fileSizeBlocks != 0) {
      // The limit is set in the shell and inherited through exec, which also makes the exit status
      // that of qxf itself. The limit thus does not touch the test program, which has larger files
      // to write.
      command = "ulimit -f " + std::to_string(c.fileSizeBlocks) + "; exec " + command;
    }
    const ProgramResult result = RunProgram("/bin/sh", {"-c", command}, "", directory.Path());
    EXPECT_EQ(result.exitCode, 1) << result.errors;
    errors = result.errors;
  }
  EXPECT_NE(errors.find(c.failure), std::string::npos) << errors;

  Files files = directory.Files();
  files.erase("A.QXF");
  // The files given are as they were, and the only other file is NAME.partial.
  for (const auto& [path, bytes] : c.given) {
    // Reading through [] gives an empty string for a file that has vanished, so the comparison
    // fails for it with its path named. The entry is then removed, and what stays in the map are
    // files the run itself made.
    EXPECT_EQ(files[path], bytes) << path;
    files.erase(path);
  }
  // The archive tells which member is meant: its first 64 bytes are those of kLargeStored, cut
  // short or not, or else it is one made from kGood. A row with a third kind of archive needs
  // another way to name its member here.
  const std::string member =
      c.archive.compare(0, 64, kLargeStored, 0, 64) == 0 ? "LARGE.DAT" : "GAME.EXE";
  // One file is allowed, NAME.partial. Demanding a count of 1 rules out at the same time a
  // half-written file under the member's own name and a temporary file that was not removed.
  if (c.kept) {
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.count(member + ".partial"), 1u);
    const std::string& partial = files[member + ".partial"];
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), c.kept->size() + 1);
    EXPECT_TRUE(c.kept->compare(0, partial.size(), partial) == 0);
    // The message gives the count of the bytes kept.
    std::ostringstream grouped;
    std::string digits = std::to_string(partial.size());
    // A comma goes before a digit when the number of digits from it to the end is a multiple of
    // three: for 20480 that is at i = 2, where 5 - 2 = 3 digits remain, which gives 20,480.
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i != 0 && (digits.size() - i) % 3 == 0) grouped << ',';
      grouped << digits[i];
    }
    EXPECT_NE(errors.find("its first " + grouped.str() + " good bytes are kept as " + member +
                          ".partial"),
              std::string::npos)
        << errors;
  } else {
    // The given NAME.partial has been checked and taken out of the map above, so an empty map
    // means that the failed member left no trace.
    EXPECT_TRUE(files.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, QxfFailedMember, ::testing::ValuesIn(FailedMembers()),
                         [](const ::testing::TestParamInfo<FailedMember>& param) {
                           return std::string(param.param.name);
                         });

// --dry-run says what the real run then does, member by member, writes
// nothing, and exits as the real run does.
struct DryRun {
  const char* name;
  std::vector<std::string> arguments;  // after "x"
  Files given = {};
  std::map<std::string, std::time_t> stamps = {};
};

void PrintTo(const DryRun& c, std::ostream* out) { *out << c.name; }

// The rows with -C use the directory name "out", since the test looks for exactly that name after
// the dry run. Paths should not contain ": " or " (", where the test ends a path it reads from the
// plan.
std::vector<DryRun> DryRuns() {
  return {
      {"Fresh", {"GOOD.QXF"}},
      {"ExistingWithoutATerminal", {"GOOD.QXF"}, {{"README.TXT", "mine"}}},
      {"Update",
       {"-u", "GOOD.QXF"},
       {{"README.TXT", "older"}, {"NOTES.TXT", "newer"}},
       {{"README.TXT", kOld}, {"NOTES.TXT", kNew}}},
      {"Freshen", {"--freshen", "GOOD.QXF"}, {{"NOTES.TXT", "older"}}, {{"NOTES.TXT", kOld}}},
      {"NoClobber", {"-n", "GOOD.QXF"}, {{"GAME.EXE", "mine"}}},
      {"Damaged", {"DAMAGED.QXF"}},
      {"DamagedWithAPartialThere", {"DAMAGED.QXF"}, {{"GAME.EXE.partial", "mine"}}},
      {"UnsafeNames", {"UNSAFE.QXF"}},
      {"TheArchiveItself", {"-f", "SELF.QXF"}},
      {"ADirectoryInTheWay", {"GOOD.QXF", "README.TXT"}, {{"README.TXT/x", "in a directory"}}},
      {"SharedNames", {"-C", "out", "OTHER.QXF", "GOOD.QXF"}},
      {"SharedNamesByForce", {"-f", "-C", "out", "OTHER.QXF", "GOOD.QXF"}},
  };
}

class QxfDryRun : public ::testing::TestWithParam<DryRun> {};

TEST_P(QxfDryRun, SaysWhatTheRealRunDoes) {
  const DryRun& c = GetParam();
  ScratchDirectory directory;
  for (const auto& [path, bytes] : With(kArchives, c.given)) directory.Put(path, bytes);
  for (const auto& [path, when] : c.stamps) SetStamp(directory.Path() / path, when);
  // Both runs use the same directory, the dry one first. That holds up because the dry run is
  // shown to change nothing; its plan and the real run then start from this same state.
  const Files before = directory.Files();

  std::vector<std::string> dry = {"x", "--dry-run"};
  dry.insert(dry.end(), c.arguments.begin(), c.arguments.end());
  const ProgramResult plan = RunProgram(QXF_EXECUTABLE, dry, "", directory.Path());
  EXPECT_EQ(directory.Files(), before);
  // The directory is looked for separately, as a map from paths to bytes need not show one that is
  // empty.
  EXPECT_FALSE(std::filesystem::exists(directory.Path() / "out"));

  std::vector<std::string> real = {"x"};
  real.insert(real.end(), c.arguments.begin(), c.arguments.end());
  const ProgramResult result = RunProgram(QXF_EXECUTABLE, real, "", directory.Path());
  EXPECT_EQ(plan.exitCode, result.exitCode) << plan.output << plan.errors << result.errors;
  const Files after = directory.Files();
  // A missing file is stood for by "(none)", so that its absence can be compared like content; no
  // file in these cases holds that text. The checks below compare inside EXPECT_TRUE, which keeps
  // 50,000 bytes of binary data out of the failure report.
  const auto content = [](const Files& files, const std::string& path) {
    const auto found = files.find(path);
    return found == files.end() ? std::string("(none)") : found->second;
  };

  // Each line against what the real run left.
  std::istringstream lines(plan.output);
  std::size_t told = 0;
  // Two archives can hold the same name, and then the file changes between the plan's first line
  // about it and its last. A later "would keep" or "would replace" for a path in this set is
  // accepted without comparing it to the state before the run, since the earlier line already
  // accounts for the change.
  std::set<std::string> written;  // by an earlier line of the plan
  for (std::string line; std::getline(lines, line); ++told) {
    SCOPED_TRACE(line);
    // The path after `marker`, up to a ": " or " (" that follows it.
    const auto pathAfter = [&](const std::string& marker) {
      // No marker gives an empty path, which the callers take as "not this kind of line". If
      // neither ending is found, both searches return npos and the rest of the line is the path;
      // otherwise the nearer one ends it, so "A.TXT: note (x)" gives "A.TXT".
      const std::size_t at = line.find(marker);
      if (at == std::string::npos) return std::string();
      const std::string rest = line.substr(at + marker.size());
      return rest.substr(0, std::min(rest.find(": "), rest.find(" (")));
    };
    // The first marker that is found decides, so a line is judged by one rule. A new file must be
    // absent before and present after; a replaced one must have changed; a partial one must be
    // new; a kept one must be the same as before.
    if (const std::string path = pathAfter("would write "); !path.empty()) {
      EXPECT_TRUE(content(before, path) == "(none)");
      EXPECT_TRUE(content(after, path) != "(none)");
      written.insert(path);
    } else if (const std::string replaced = pathAfter("would replace "); !replaced.empty()) {
      EXPECT_TRUE(written.count(replaced) != 0 ||
                  content(after, replaced) != content(before, replaced));
      written.insert(replaced);
    } else if (const std::string partial = pathAfter(" good bytes as "); !partial.empty()) {
      EXPECT_TRUE(content(before, partial) == "(none)");
      EXPECT_TRUE(content(after, partial) != "(none)");
    } else if (const std::string kept = pathAfter("would keep "); !kept.empty()) {
      EXPECT_TRUE(written.count(kept) != 0 || content(after, kept) == content(before, kept));
    } else {
      // What is left are lines that announce no file. A wording that fits none of the markers
      // fails here, so a new kind of line in the plan has to be added to this chain.
      EXPECT_TRUE(line.find("would not extract it") != std::string::npos ||
                  line.find(": damaged: ") != std::string::npos);
    }
  }
  // Without this an empty plan would pass, since the loop would have nothing to check.
  EXPECT_GT(told, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, QxfDryRun, ::testing::ValuesIn(DryRuns()),
                         [](const ::testing::TestParamInfo<DryRun>& param) {
                           return std::string(param.param.name);
                         });

// A file replaced is replaced as a name: its other names keep what they
// held, and the new file is readable as any new file is.
TEST(QxfExtract, ReplacingAFileLeavesItsOtherNamesAlone) {
  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  directory.Put("other name", "keep me");
  // Both names now lead to one file on disk. Writing into README.TXT in place would change "other
  // name" as well, so the test passes only if a new file takes over the name.
  std::filesystem::create_hard_link(directory.Path() / "other name",
                                    directory.Path() / "README.TXT");
  const ProgramResult result = RunQxf({"x", "-f", "GOOD.QXF", "README.TXT"}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  const Files files = directory.Files();
  EXPECT_EQ(files.at("README.TXT"), kReadme);
  EXPECT_EQ(files.at("other name"), "keep me");
  // The three are the archive, the other name and README.TXT; a fourth would be something the
  // replacement left behind.
  EXPECT_EQ(files.size(), 3u);
  struct stat info {};
  ASSERT_EQ(stat((directory.Path() / "README.TXT").c_str(), &info), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644; a file that kept the 0600 usual for temporary files would fail.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A large stored member comes out whole whether it is copied into its file
// straight from the archive or passes through what needs its bytes.
TEST(QxfExtract, ALargeStoredMemberComesOutWhole) {
  struct Way {
    const char* what;
    std::vector<std::string> arguments;
    bool fileThere;
  };
  // With -a the content has to survive unchanged: the first byte of kLarge is 0, so the member
  // does not count as text. In the last row B.QXF has no LARGE.DAT, so the name is not shared and
  // the run ends with 0, but a second archive is there to be compared with.
  const std::vector<Way> ways = {
      {"copied", {"x", "A.QXF"}, false},
      {"copied over a file", {"x", "-f", "A.QXF"}, true},
      {"through -a", {"x", "-a", "A.QXF"}, false},
      {"compared with another archive's", {"x", "A.QXF", "B.QXF"}, false},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    ScratchDirectory directory;
    directory.Put("A.QXF", kLargeStored);
    directory.Put("B.QXF", kGood);
    if (way.fileThere) directory.Put("LARGE.DAT", "mine");
    const ProgramResult result = RunQxf(way.arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const Files files = directory.Files();
    EXPECT_TRUE(files.at("LARGE.DAT") == kLarge);
    // The loop goes over whatever the run left, so it also covers the members of B.QXF in the row
    // that extracts both archives.
    for (const auto& [path, bytes] : files) {
      EXPECT_EQ(path.find(".partial"), std::string::npos) << path;
      EXPECT_EQ(path.find(".briskout-tmp"), std::string::npos) << path;
    }
  }
}

// Large stored members of one name from two archives are told apart by
// their contents, down to the last byte.
TEST(QxfExtract, LargeStoredMembersOfOneNameAreCompared) {
  std::string changed = kLarge;
  // One bit of the last byte differs and the length stays the same, so neither the sizes nor a
  // look at the beginning can tell the two members apart.
  changed.back() = static_cast<char>(changed.back() ^ 1);
  for (const bool differ : {false, true}) {
    SCOPED_TRACE(differ);
    ScratchDirectory directory;
    directory.Put("A.QXF", kLargeStored);
    directory.Put(
        "B.QXF", differ ? WriteArchive(Archive("", {Member("LARGE.DAT", changed)})) : kLargeStored);
    const ProgramResult result = RunQxf({"x", "-f", "A.QXF", "B.QXF"}, "", directory.Path());
    EXPECT_EQ(result.exitCode, differ ? 1 : 0) << result.errors;
    // The whole of standard error is compared, so equal contents must pass in silence even though
    // -f wrote the name twice.
    EXPECT_EQ(result.errors,
              differ ? "qxf: LARGE.DAT: came from more than one archive with different contents "
                       "(A.QXF, B.QXF); the file holds the one from B.QXF\n"
                     : "");
    // With -f the later archive wins. In the round without a difference the two members are equal
    // and the check is simply that the file is whole.
    EXPECT_TRUE(directory.Files().at("LARGE.DAT") == (differ ? changed : kLarge));
  }
}

// Every example of the manual runs as shown, on an archive that has what
// it speaks of, and succeeds without a message.
TEST(QxfManual, EveryExampleRuns) {
  // Each example is the command lines of one display, which run in turn.
  std::vector<std::string> examples;
  for (const Display& display : ManualDisplays("docs/man/qxf.1", "EXAMPLES"))
    examples.push_back(AsShown(display));
  // A manual page that yields few or no displays would otherwise let the loop pass with next to
  // nothing run.
  ASSERT_GE(examples.size(), 10u);
  // mount's examples need FUSE.
  const std::string noMounts = QXF_WITH_MOUNT ? WhyNoMounts() : "qxf was built without FUSE";
  bool skipped = false;
  const std::string games = WriteArchive(Archive(
      "",
      {Member("README.TXT", kReadme), Member("MANUAL.DOC", "manual\r\n"), Member("OLD.BAK", "old"),
       Member("GAME.EXE", kGame, DosDate(1993, 1, 2), DosTime(3, 4, 6), kLzwMethodByte),
       Member("SCORES.TXT", "High scores\r\n", kLzwMethodByte)}));
  const std::string qxf = QXF_EXECUTABLE;
  // The directory of the executable goes to the front of PATH, so the bare "qxf" in an example
  // runs the program under test and not an installed one. The path therefore has to contain a
  // slash.
  const std::string bin = qxf.substr(0, qxf.rfind('/'));
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    const bool mounts = example.find("qxf mount") != std::string::npos;
    if (mounts && !noMounts.empty()) {
      skipped = true;
      continue;
    }
    ScratchDirectory directory;
    directory.Put("GAMES.QXF", games);
    directory.Put("old/GAMES.QXF", games);
    // The image of a floppy: the archive after a boot sector and a FAT.
    directory.Put("floppy.img", std::string(5'632, '\xF6') + games + std::string(9'000, '\0'));
    const ProgramResult gzip =
        RunProgram("/bin/sh", {"-c", "gzip -c GAMES.QXF > GAMES.QXF.gz"}, "", directory.Path());
    ASSERT_EQ(gzip.exitCode, 0);
    // HOME points into the scratch directory, so an example that uses the home directory stays
    // inside it. With set -e the first line that fails ends the example; without it the status
    // would be that of the last line and hide the failure.
    const ProgramResult result = RunProgram(
        "/bin/sh", {"-c", "HOME=\"$PWD\" PATH=\"" + bin + ":$PATH\"; set -e; " + example}, "",
        directory.Path());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    // Extraction may be silent; an example of another kind has to print something, which catches
    // one that succeeds without showing anything.
    EXPECT_FALSE(result.output.empty() && example.find(" x ") == std::string::npos &&
                 example.find("extract") == std::string::npos);
    // Whatever failed, no mount stays behind.
    if (mounts && std::filesystem::is_directory(directory.Path() / "mnt")) {
      // A mount left behind is recorded as a failure and then detached, with -z even if it is
      // still busy, so that it does not stand in the way of removing the scratch directory. The
      // path is handed over as $0 and needs no quoting of its own.
      for (const auto& entry : std::filesystem::directory_iterator(directory.Path() / "mnt")) {
        if (!IsMountPoint(entry.path())) continue;
        ADD_FAILURE() << entry.path() << " is still mounted";
        RunProgram("/bin/sh", {"-c", "fusermount3 -uz \"$0\"", entry.path().string()}, "",
                   directory.Path());
      }
    }
  }
  // The skip comes after the loop, so the examples that need no mount have already run, and their
  // failures count.
  if (skipped) GTEST_SKIP() << "mount's examples: " << noMounts;
}

// -C DIR is made for the first file that goes into it, not before.
TEST(QxfExtract, TheDirectoryIsMadeForTheFirstFile) {
  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  const ProgramResult none =
      RunProgram(QXF_EXECUTABLE, {"x", "-C", "out", "GOOD.QXF", "NONE"}, "", directory.Path());
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(directory.Path() / "out"));
  // The second run asks for two levels that do not exist yet, so the parent has to be made along
  // with the directory itself.
  const ProgramResult one = RunProgram(
      QXF_EXECUTABLE, {"x", "-C", "out/sub", "GOOD.QXF", "README.TXT"}, "", directory.Path());
  EXPECT_EQ(one.exitCode, 0) << one.errors;
  EXPECT_EQ(directory.Files().at("out/sub/README.TXT"), kReadme);
}

// Extracted files carry their members' dates and times.
TEST(QxfExtract, FilesTakeTheMembersStamps) {
  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  ASSERT_EQ(RunQxf({"x", "GOOD.QXF"}, "", directory.Path()).exitCode, 0);
  struct stat info {};
  ASSERT_EQ(stat((directory.Path() / "NOTES.TXT").c_str(), &info), 0);
  // The stamp is read back in local time, the way it was applied, so the result does not depend on
  // the zone of the machine. NOTES.TXT is two seconds short of a new year: an error of one hour
  // forward would change the year, month, day and hour at once.
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1994);
  EXPECT_EQ(local.tm_mon + 1, 12);
  EXPECT_EQ(local.tm_mday, 31);
  EXPECT_EQ(local.tm_hour, 23);
  EXPECT_EQ(local.tm_min, 59);
  EXPECT_EQ(local.tm_sec, 58);
}

// With -f a link in the way is replaced itself; what it points to is left.
TEST(QxfExtract, ForceReplacesALinkNotItsTarget) {
  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  directory.Put("target", "keep me");
  std::filesystem::create_symlink("target", directory.Path() / "README.TXT");
  // Without -f the link counts as an existing file: it is kept and the run ends with 1. The link
  // is then still there for the second run, which replaces it.
  const ProgramResult kept = RunQxf({"x", "GOOD.QXF"}, "", directory.Path());
  EXPECT_EQ(kept.exitCode, 1);
  // is_symlink looks at the name itself and does not follow it, unlike exists or stat.
  EXPECT_TRUE(std::filesystem::is_symlink(directory.Path() / "README.TXT"));

  const ProgramResult forced = RunQxf({"x", "-f", "GOOD.QXF", "README.TXT"}, "", directory.Path());
  EXPECT_EQ(forced.exitCode, 0) << forced.errors;
  EXPECT_FALSE(std::filesystem::is_symlink(directory.Path() / "README.TXT"));
  const Files files = directory.Files();
  EXPECT_EQ(files.at("README.TXT"), kReadme);
  EXPECT_EQ(files.at("target"), "keep me");
}

// Standard output that cannot take what a command prints there (a full
// device, or closed) makes the run incomplete, said once, whatever the
// command; the files of extract are written all the same.
TEST(QxfOutput, AnOutputThatCannotBeWrittenIsSaidOnce) {
  const std::vector<std::string> commands = {
      "list",        "list -l", "list --json",       "test",       "test -v",
      "test --json", "scan",    "extract --dry-run", "extract -v", "test --salvage"};
  // /dev/full accepts being opened and fails on writing, while >&- leaves the program without a
  // standard output at all, so the two fail at different points.
  for (const char* redirect : {"> /dev/full", ">&-"}) {
    for (const std::string& command : commands) {
      SCOPED_TRACE(command + " " + redirect);
      ScratchDirectory directory;
      directory.Put("GOOD.QXF", kGood);
      directory.Put("MORE.QXF", kGood);
      // The program's path is passed as $0 and so needs no quoting, while the command is spliced
      // in as text for the shell to split into words and options. Two archives are named to give
      // the message a chance to be repeated.
      const ProgramResult result = RunProgram(
          "/bin/sh",
          {"-c", "exec \"$0\" " + command + " GOOD.QXF MORE.QXF " + redirect, QXF_EXECUTABLE}, "",
          directory.Path());
      EXPECT_EQ(result.exitCode, 1) << result.errors;
      const std::size_t said = result.errors.find("qxf: standard output: cannot write");
      EXPECT_NE(said, std::string::npos) << result.errors;
      // "standard output" starts 5 characters into the message and is 15 long, so the search from
      // said + 20 begins just behind its first occurrence and finds a second one if there is any.
      EXPECT_EQ(result.errors.find("standard output", said + 20), std::string::npos)
          << result.errors;
      if (command == "extract -v") {
        EXPECT_EQ(directory.Files().at("README.TXT"), kReadme);
      }
    }
  }
}

// An archive from a pipe is listed as from its file: the last member's
// packed size is found by reading to the end.
TEST(QxfList, LongListingFromAPipeIsTheFilesListing) {
  ScratchDirectory directory;
  directory.Put("GOOD.QXF", kGood);
  const ProgramResult file = RunQxf({"list", "-l", "GOOD.QXF"}, "", directory.Path());
  const ProgramResult pipe = RunQxf({"list", "-l", "-"}, kGood, directory.Path());
  EXPECT_EQ(file.exitCode, 0);
  EXPECT_EQ(pipe.exitCode, 0);
  // The expected size comes from the writer's own coding of the last member, so it follows a
  // change of the test data. The blanks pad it to the ten places of its column.
  const std::string packed = std::to_string(writer::EntryData(GoodMembers()[2]).size());
  EXPECT_NE(file.output.find("LZW     " + std::string(10 - packed.size(), ' ') + packed),
            std::string::npos)
      << file.output;
  // The first line names the source, "-" in one case and GOOD.QXF in the other, so both texts are
  // compared from the first line end on.
  EXPECT_EQ(pipe.output.substr(pipe.output.find('\n')), file.output.substr(file.output.find('\n')));
}

// From a pipe that has not ended, the rows of the members read so far are
// out already: the listing neither waits for the end nor keeps the members.
TEST(QxfList, FromAPipePrintsEachRowAsItGoes) {
  std::vector<Member> members;
  for (const char* name : {"M0.TXT", "M1.TXT", "M2.TXT"}) members.push_back(Member(name, "x"));
  const std::string archive = WriteArchive(Archive("", members));
  // Up to the end of the second member: its header shows where it ends.
  const std::size_t cut = archive.size() - (13 + 6 + 1);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list", "-"}, std::vector<std::string>{"list", "-l", "-"}}) {
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    if (child == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      // If the child kept this end, its input would not end when the test closes its own copy, and
      // the run would wait forever for more.
      close(input[1]);
      close(output[0]);
      std::vector<char*> argv{const_cast<char*>(QXF_EXECUTABLE)};
      for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(input[0]);
    // Once the parent's copy is closed, the child holds the remaining writing end, so the last
    // read loop ends when the child does.
    close(output[1]);
    ASSERT_EQ(write(input[1], archive.data(), cut), static_cast<ssize_t>(cut));
    // M0.TXT's row comes while the pipe is still open.
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find("M0.TXT\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      // Polling for 100 ms at a time keeps a silent program from blocking the test in read: a
      // round without data goes back to the deadline of 10 seconds.
      pollfd ready{output[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char bytes[4096];
      const ssize_t got = read(output[0], bytes, sizeof bytes);
      if (got <= 0) break;
      shown.append(bytes, static_cast<std::size_t>(got));
    }
    EXPECT_NE(shown.find("M0.TXT\n"), std::string::npos) << shown;
    // The closing line with the number of members must not be there yet, as the input has not
    // ended. Seeing it now would mean that the program took the pause for the end.
    EXPECT_EQ(shown.find("members"), std::string::npos) << shown;
    ASSERT_EQ(write(input[1], archive.data() + cut, archive.size() - cut),
              static_cast<ssize_t>(archive.size() - cut));
    // This ends the input, which is what the program needs to finish the listing with the last row
    // and the total.
    close(input[1]);
    char bytes[4096];
    for (ssize_t got; (got = read(output[0], bytes, sizeof bytes)) > 0;) {
      shown.append(bytes, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(shown.find("M2.TXT\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("3 members\n"), std::string::npos) << shown;
  }
}

// A member whose `next` points back has no data to speak of: its packed
// size is 0, in the table and in the document, never a difference wrapped
// round to a huge number.
TEST(QxfList, ALinkThatPointsBackHasNoPackedSize) {
  std::string bytes =
      WriteArchive(Archive("", {Member("A.TXT", "alpha"), Member("B.TXT", std::string(500, 'b'))}));
  const std::uint32_t back = 6;  // the first entry's own offset
  // The second entry starts after the header of 6 and the first entry of 13 + 6 + 5 bytes, at
  // offset 30. Its link is its first four bytes, low byte first, so the loop writes 6, 0, 0, 0
  // over it.
  const std::uint64_t second = 6 + 13 + 6 + 5;
  for (unsigned b = 0; b < 4; ++b) bytes[second + b] = static_cast<char>(back >> (8 * b));
  ScratchDirectory directory;
  directory.Put("BACK.QXF", bytes);
  const ProgramResult json = RunQxf({"list", "--json", "BACK.QXF"}, "", directory.Path());
  const nlohmann::json document = nlohmann::json::parse(json.output);
  const nlohmann::json& members = document.at("archives")[0].at("members");
  ASSERT_EQ(members.size(), 2u) << json.output;
  // The first member is untouched: its link says 30 and its data begins at 6 + 13 + 6 = 25, hence
  // 5. For the second the data begins at 49 and the link says 6, so a plain unsigned subtraction
  // would wrap round; 0 is expected instead.
  EXPECT_EQ(members[0].at("packed_size"), 5u);
  EXPECT_EQ(members[1].at("packed_size"), 0u);
  const ProgramResult table =
      RunProgram(QXF_EXECUTABLE, {"list", "-l", "BACK.QXF"}, "", directory.Path());
  EXPECT_NE(table.output.find("   500  stored           0 "), std::string::npos) << table.output;
}

}  // namespace
}  // namespace briskout::testing
