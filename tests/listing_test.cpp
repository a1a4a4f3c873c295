// The contents listing over archives held in memory, compared byte for byte
// with what reaches the console.
#include "frontend/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::DosDate;
using writer::DosTime;
using writer::Member;
using writer::WriteArchive;

// The name under which every archive here is listed. Closing and the expected failure messages
// spell DATA.QXF out again, so a change here has to be made there too.
constexpr const char* kArchive = "DATA.QXF";

// What one run of the listing leaves behind. exitCode starts at -1, so a test that finds 0 there
// knows that LISTCONTENTS returned it.
struct Listed {
  std::string output;
  int keysRead = 0;
  int exitCode = -1;
  int workAreaAllocations = 0;
};

// Runs LISTCONTENTS once on a fresh FakeDos, so no output, key or count carries over from one case
// to the next. With nullopt no file is put at all; an empty string instead gives a file of zero
// bytes.
Listed List(const std::optional<std::string>& archiveBytes, std::string keys = "",
            bool toTerminal = false) {
  FakeDos dos;
  dos.consoleIsTerminal = toTerminal;
  if (archiveBytes) dos.PutFile(kArchive, *archiveBytes);
  dos.consoleInput = std::move(keys);
  archive::Library library(dos);
  Listed listed;
  listed.exitCode = frontend::LISTCONTENTS(dos, library, kArchive);
  listed.output = dos.consoleOutput;
  listed.keysRead = dos.keysRead;
  listed.workAreaAllocations = dos.workAreaAllocations;
  return listed;
}

// Date and time default to the 05-17-1992 13:45:08 of the expected rows, so a test names them just
// where they matter.
Member Entry(std::string name, std::uint32_t size = 0, std::uint16_t date = DosDate(1992, 5, 17),
             std::uint16_t time = DosTime(13, 45, 8)) {
  Member member;
  member.name = std::move(name);
  member.size = size;
  member.date = date;
  member.time = time;
  return member;
}

// The count follows one space and has no singular form: one entry gives " 1 files found in
// DATA.QXF".
std::string Closing(int count) {
  std::string line(1, ' ');
  line += std::to_string(count);
  return line + " files found in DATA.QXF\r\n";
}

TEST(Listing, PadTwoKeepsTheLastTwoDigits) {
  // From 100 up the leading digits are dropped, so the text stays two characters wide: 207 gives
  // "07" and 255 gives "55".
  const std::vector<std::pair<unsigned, std::string>> cases = {
      {0, "00"}, {7, "07"}, {10, "10"}, {99, "99"}, {100, "00"}, {207, "07"}, {255, "55"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(frontend::PADTWO(number), text) << number;
}

TEST(Listing, RowLayout) {
  struct Case {
    Member member;
    std::string row;  // without its line end
  };
  // The name is padded to 12 columns, then come a space and the size right-aligned in 7. Seven
  // digits fill that field exactly; the ten of 1234567890 push the date three columns to the
  // right. ODD packs year 12, month 0, day 5 and hour 31: 1980 + 12 gives 1992, and the impossible
  // month and hour are printed as stored.
  const std::vector<Case> cases = {
      {Entry("README.TXT", 512), "README.TXT       512  05-17-1992  13:45:08"},
      {Entry("ABCDEFGH.TXT", 1234), "ABCDEFGH.TXT    1234  05-17-1992  13:45:08"},
      {Entry("A", 0), "A                  0  05-17-1992  13:45:08"},
      {Entry("SEVEN", 1234567), "SEVEN        1234567  05-17-1992  13:45:08"},
      {Entry("SECS", 1, DosDate(1992, 5, 17), DosTime(23, 59, 58)),
       "SECS               1  05-17-1992  23:59:58"},
      {Entry("ZERO", 1, DosDate(1980, 1, 1), 0), "ZERO               1  01-01-1980  00:00:00"},
      {Entry("ODD", 1, static_cast<std::uint16_t>((12 << 9) | 5), 31 << 11),
       "ODD                1  00-05-1992  31:00:00"},
      {Entry("Y1999", 1, DosDate(1999, 12, 31)), "Y1999              1  12-31-1999  13:45:08"},
      {Entry("Y2000", 1, DosDate(2000, 1, 1)), "Y2000              1  01-01-2000  13:45:08"},
      {Entry("Y2005", 1, DosDate(2005, 5, 17)), "Y2005              1  05-17-2005  13:45:08"},
      {Entry("Y2107", 1, DosDate(2107, 1, 1)), "Y2107              1  01-01-2107  13:45:08"},
      {Entry("BIG", 1234567890), "BIG          1234567890  05-17-1992  13:45:08"},
      // Off a terminal the name's bytes go out as they stand.
      {Entry("A\x1B[2J.TXT", 5), "A\x1B[2J.TXT          5  05-17-1992  13:45:08"},
      {Entry("\x82\x7F\x01.TXT", 5), "\x82\x7F\x01.TXT            5  05-17-1992  13:45:08"},
  };
  Archive archive;
  std::string expected;
  // One archive holds all the cases, so the rows must also come out in the order of the entries.
  for (const Case& c : cases) {
    archive.members.push_back(c.member);
    expected += c.row + "\r\n";
  }
  const Listed listed = List(WriteArchive(archive));
  // No comment: the first row comes first.
  EXPECT_EQ(listed.output, expected + Closing(static_cast<int>(cases.size())));
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.workAreaAllocations, 0);
}

// On a terminal a control byte of a name would be a command: it shows as
// "?", and the row keeps its columns. Bytes 128 to 255 stay.
TEST(Listing, ControlBytesOfNamesShowAsQuestionMarksOnATerminal) {
  Archive archive;
  // The TAB in the second name becomes "?" too. One byte gives one mark, so that name keeps its 8
  // characters and the size its column.
  archive.members = {Entry("A\x1B[2J.TXT", 5), Entry("\x82\x7F\x01\t.TXT", 5)};
  EXPECT_EQ(List(WriteArchive(archive), "", true).output,
            "A?[2J.TXT          5  05-17-1992  13:45:08\r\n"
            "\x82???.TXT           5  05-17-1992  13:45:08\r\n" +
                Closing(2));
}

TEST(Listing, CommentComesFirstWithItsOwnLineBreaks) {
  Archive archive;
  // The line breaks and the TAB inside the comment go out as stored; the listing adds just the CR
  // LF after "third".
  archive.comment = "Weekly backup\r\nsecond line\r\n\tthird";
  archive.members = {Entry("README.TXT", 512)};
  EXPECT_EQ(List(WriteArchive(archive)).output,
            "Weekly backup\r\nsecond line\r\n\tthird\r\n"
            "README.TXT       512  05-17-1992  13:45:08\r\n" +
                Closing(1));
}

TEST(Listing, PausesAfterEvery22Rows) {
  // The counts sit around the page length: 22 pauses after its last row, with just the closing
  // line to follow, 23 has one row after the pause, and 45 pauses twice.
  for (int count : {1, 22, 23, 45}) {
    SCOPED_TRACE(count);
    Archive archive;
    std::string expected;
    for (int i = 0; i < count; ++i) {
      std::string name(1, 'F');
      name += std::to_string(i);
      archive.members.push_back(Entry(name, 0));
      std::string row = name;
      row.resize(12, ' ');
      expected += row + "       0  05-17-1992  13:45:08\r\n";
      if ((i + 1) % 22 == 0) expected += "--more-- \r\n";
    }
    const Listed listed = List(WriteArchive(archive), "xyz");
    EXPECT_EQ(listed.output, expected + Closing(count));
    // Three keys are on offer, so a key too many would be noticed. The division gives 0 keys for 1
    // row, 1 for 22 and 23, and 2 for 45.
    EXPECT_EQ(listed.keysRead, count / 22);
  }
}

TEST(Listing, FailureEndsTheListingWithItsMessage) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;
    std::string output;
  };
  Archive wrongMagic;
  wrongMagic.magic = "QXVp";
  wrongMagic.members = {Entry("A")};
  Archive looping;
  looping.comment = "Looping";
  looping.members = {Entry("A"), Entry("B")};
  // Offset 28: six bytes of ID and comment length, the seven of "Looping", and 15 for the first
  // entry.
  looping.members[1].next = 6 + 7 + 15;  // the second entry itself
  // The Hello archive is built with its length of 11 because the literal holds a NUL, where a
  // plain conversion would stop. The looping archive prints its comment but no row for A, so the
  // chain has to be found bad before the first row goes out.
  const std::vector<Case> cases = {
      {"missing archive", std::nullopt, "DATA.QXF: Unable to open file\r\n"},
      {"wrong magic", WriteArchive(wrongMagic), "DATA.QXF: QX file ID not found\r\n"},
      {"empty file", "", "DATA.QXF: File read/write error\r\n"},
      {"ends after its comment", std::string("QpVx\x05\0Hello", 11),
       "Hello\r\nDATA.QXF: File read/write error\r\n"},
      {"looping chain", WriteArchive(looping), "Looping\r\nDATA.QXF: File read/write error\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Listed listed = List(c.bytes);
    EXPECT_EQ(listed.output, c.output);
    // A failure is told by its message alone; the exit code is 0 as after a full listing.
    EXPECT_EQ(listed.exitCode, 0);
  }
}

}  // namespace
}  // namespace briskout::testing
