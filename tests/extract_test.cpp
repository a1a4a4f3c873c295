// UNPACKNEWER's date test and the failures of both extraction calls.
#include <gtest/gtest.h>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"

namespace briskout {
namespace {

using archive::Library;
using archive::StatusCode;
using platform::DosDateTime;
using testing::FakeDos;
using writer::Archive;
using writer::DosDate;
using writer::DosTime;
using writer::Member;
using Op = FakeDos::Op;
using Kind = FakeDos::FaultKind;

// The low bits of a DOS time count two-second steps, so kTime - 1 is 12:00:08 and kTime + 1 is
// 12:00:12.
const std::uint16_t kDate = DosDate(1994, 6, 1);
const std::uint16_t kTime = DosTime(12, 0, 10);

TEST(UnpackNewer, DateTestInBothVariants) {
  struct Case {
    const char* what;
    bool fileExists;
    DosDateTime onDisk;
    bool missingOrNewer;    // extracted by variant 0
    bool existingAndNewer;  // extracted by variant 1
  };
  // Date and time are ordered as plain numbers, the date first. kDate - 1 is day 0 of June, no
  // calendar date, yet it must rank as older even with the highest possible time, 0xFFFF.
  const std::vector<Case> cases = {
      {"missing file", false, {}, true, false},
      {"same date and time", true, {kDate, kTime}, false, false},
      {"one two-second step older",
       true,
       {kDate, static_cast<std::uint16_t>(kTime - 1)},
       true,
       true},
      {"later date, earlier time", true, {static_cast<std::uint16_t>(kDate + 1), 0}, false, false},
      {"earlier date, later time",
       true,
       {static_cast<std::uint16_t>(kDate - 1), 0xFFFF},
       true,
       true},
      {"newer file", true, {kDate, static_cast<std::uint16_t>(kTime + 1)}, false, false},
  };
  for (const Case& c : cases) {
    for (StatusCode variant : {StatusCode{0}, StatusCode{1}}) {
      SCOPED_TRACE(std::string(c.what) + (variant ? ", existing and newer" : ", missing or newer"));
      FakeDos dos;
      // The entry spelt in lower case comes first as a decoy: the contents expected below are
      // "new" or "old", so a run that leaves "x" on disk fails.
      dos.PutFile("DATA.QXF",
                  WriteArchive(Archive(
                      "", {Member("readme.txt", "x"), Member("README.TXT", "new", kDate, kTime)})));
      if (c.fileExists) dos.PutFile("OUT\\readme.txt", "old", c.onDisk);
      Library library(dos);
      // The status argument works both ways: it carries the variant into the call and the result
      // out, so it must be set again before each call.
      StatusCode status = variant;
      library.UNPACKNEWER("DATA.QXF", "out\\README.TXT", status);
      EXPECT_EQ(status, 0);  // a match that is skipped still counts as matched
      const bool extracted = variant == 0 ? c.missingOrNewer : c.existingAndNewer;
      EXPECT_EQ(dos.Exists("OUT\\README.TXT"), extracted || c.fileExists);
      if (dos.Exists("OUT\\README.TXT")) {
        EXPECT_EQ(dos.FileAt("OUT\\README.TXT").bytes, extracted ? "new" : "old");
      }
      // The file on disk is found whatever its case; no second file appears.
      EXPECT_LE(dos.files.size(), 2u);
      EXPECT_EQ(dos.OpenHandleCount(), 0);
    }
  }
}

TEST(UnpackNewer, SkippedExactMatchDoesNotEndTheWalk) {
  FakeDos dos;
  dos.PutFile("DATA.QXF", WriteArchive(Archive("", {Member("A", "old one", kDate, 0),
                                                    Member("A", "new one", kDate, kTime)})));
  // Time 5 is 00:00:10 on the same date. The first entry, at time 0, is older and skipped; the
  // second, at 12:00:10, is newer. A walk that stopped at the first match would leave "disk" in
  // place.
  dos.PutFile("A", "disk", {kDate, 5});
  Library library(dos);
  StatusCode status = 0;
  library.UNPACKNEWER("DATA.QXF", "A", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos.FileAt("A").bytes, "new one");
}

TEST(UnpackAll, OverwritesAFileWhoseNameDiffersOnlyInCase) {
  FakeDos dos;
  dos.PutFile("DATA.QXF", WriteArchive(Archive("", {Member("README.TXT", "new")})));
  dos.PutFile("readme.txt", "old");
  Library library(dos);
  StatusCode status = 99;
  library.UNPACKALL("DATA.QXF", "*.*", status);
  EXPECT_EQ(status, 0);
  // The archive and one extracted file; a second file under the upper-case name would make three.
  EXPECT_EQ(dos.files.size(), 2u);
  EXPECT_EQ(dos.FileAt("readme.txt").bytes, "new");
}

TEST(UnpackAll, ReadOnlyFileInTheWayStopsTheCall) {
  FakeDos dos;
  dos.PutFile("DATA.QXF",
              WriteArchive(Archive("", {Member("A", "a"), Member("B", "b"), Member("C", "c")})));
  dos.PutFile("B", "mine");
  dos.FileAt("B").readOnly = true;
  Library library(dos);
  StatusCode status = 99;
  library.UNPACKALL("DATA.QXF", "*.*", status);
  // Entries are handled in archive order: A is complete before B cannot be created, and the call
  // ends there without reaching C.
  EXPECT_EQ(status, -2);
  EXPECT_EQ(dos.FileAt("A").bytes, "a");
  EXPECT_EQ(dos.FileAt("B").bytes, "mine");
  EXPECT_FALSE(dos.Exists("C"));
  EXPECT_EQ(dos.OpenHandleCount(), 0);
}

// One archive with a stored and an LZW entry, and the failure of one
// operation at a time.
TEST(UnpackAll, FailuresAtEachStep) {
  // The text must be long enough for SECOND to need at least two block reads and two output
  // writes, as the table below fails the second of each. The running length makes every line
  // different, which keeps the coded data from shrinking too far.
  std::string text;
  while (text.size() < 50'000)
    text += "a line of text for the coder " + std::to_string(text.size());
  const std::string archive = WriteArchive(
      Archive("note", {Member("FIRST", "stored"), Member("SECOND", text, writer::kLzwMethodByte)}));
  struct Case {
    const char* what;
    FakeDos::Fault fault;
    StatusCode status;
    // Set where FIRST was closed before the fault. False means that its state is not checked, not
    // that it must be gone.
    bool firstKept;
    // Compared only in rows that expect -10.
    std::uint8_t criticalCode = 0;
  };
  // The number after each operation is its occurrence within the whole call, so the rows depend on
  // the exact sequence. Reads: 1 archive header, 2 first entry, 3 stored data, 4 second entry, 5
  // and 6 LZW blocks. Write 1 belongs to FIRST, 2 and 3 to SECOND. Closes: FIRST, SECOND, then the
  // archive. A change in how the library reads or seeks means counting again.
  const std::vector<Case> cases = {
      {"archive open", {Op::Open, 1}, -3, false},
      {"header read", {Op::Read, 1}, -4, false},
      {"move past the comment", {Op::Seek, 1}, -4, false},
      {"first entry read", {Op::Read, 2}, -4, false},
      {"move back to the data", {Op::Seek, 2}, -4, false},
      {"stored chunk read", {Op::Read, 3}, -4, false},
      {"stored chunk write", {Op::Write, 1}, -4, false},
      {"stored chunk write short: disk full", {Op::Write, 1, Kind::Short, 3}, -9, false},
      {"move to the next entry", {Op::Seek, 3}, -4, true},
      {"second entry read", {Op::Read, 4}, -4, true},
      {"second create", {Op::Create, 2}, -2, true},
      {"LZW block read", {Op::Read, 6}, -4, true},
      {"LZW output write", {Op::Write, 3}, -4, true},
      {"LZW output write short: disk full", {Op::Write, 3, Kind::Short, 100}, -9, true},
      {"device error in a block read", {Op::Read, 6, Kind::DeviceError, 0, 11}, -10, true, 11},
      {"device error in the final close", {Op::Close, 3, Kind::DeviceError, 0, 10}, -10, true, 10},
      {"device error setting the date",
       {Op::SetDateTime, 2, Kind::DeviceError, 0, 2},
       -10,
       true,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    dos.PutFile("DATA.QXF", archive, {DosDate(1990, 1, 1), 0});
    Library library(dos);
    dos.Inject(c.fault);
    StatusCode status = 99;
    library.UNPACKALL("DATA.QXF", "*.*", status);
    EXPECT_EQ(status, c.status);
    // Status -10 only says that a device error occurred; its code has to be asked for separately.
    if (c.status == -10) {
      EXPECT_EQ(library.GETCRITERROR(), c.criticalCode);
    }
    EXPECT_EQ(dos.OpenHandleCount(), 0);
    if (c.firstKept) {
      EXPECT_EQ(dos.FileAt("FIRST").bytes, "stored");
      // FIRST was built without a date, so it carries the defaults that a plain Member() has.
      EXPECT_EQ(dos.FileAt("FIRST").stamp, (DosDateTime{Member().date, Member().time}));
    }
  }
}

TEST(UnpackAll, DiskFullKeepsTheBytesWritten) {
  FakeDos dos;
  dos.PutFile("DATA.QXF", WriteArchive(Archive("", {Member("BIG", std::string(50'000, 'b'))})));
  // The first write takes 1,234 bytes of the stored data and no more, which the library reports as
  // a full disk.
  dos.Inject({Op::Write, 1, Kind::Short, 1'234});
  Library library(dos);
  StatusCode status = 99;
  library.UNPACKALL("DATA.QXF", "*.*", status);
  EXPECT_EQ(status, -9);
  EXPECT_EQ(dos.FileAt("BIG").bytes, std::string(1'234, 'b'));
  // The partial file stays on disk, but the entry's date is not put on it: dating belongs to a
  // file that was written completely.
  EXPECT_EQ(dos.FileAt("BIG").stamp, DosDateTime{});
}

}  // namespace
}  // namespace briskout
