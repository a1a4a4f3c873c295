// GETCOMMENT and GETDIRECTORY over archives held in memory: the records'
// fields, the comment, the failures and the critical-error guard.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using archive::DirRecord;
using archive::Library;
using archive::StatusCode;
using writer::Archive;
using writer::DosDate;
using writer::DosTime;
using writer::Member;
using writer::WriteArchive;

// The tests build archives with the writer, put them into a FakeDos as DATA.QXF and call
// GETDIRECTORY and GETCOMMENT on them. Besides results and status codes they check what a call
// leaves behind: open handles, the work area, the critical-error vector and the caller's own array
// or text. GETDIRECTORY walks the chain twice, first to count the entries and then to fill the
// records, and several expectations depend on which pass meets a fault.
constexpr const char* kArchive = "DATA.QXF";

// The field is twelve bytes padded with blanks and has no terminator, so the length must be given;
// a string made from the pointer alone would run on into the fields behind it.
std::string NameOf(const DirRecord& record) {
  return {reinterpret_cast<const char*>(record.name), sizeof record.name};
}

// The size is stored as given, whatever the data holds: README.TXT below claims 512 bytes and has
// none. That is enough here, since the directory reports the field without unpacking anything.
Member Entry(std::string name, std::uint16_t date, std::uint16_t time, std::uint32_t size,
             std::string data = "") {
  Member member;
  member.name = std::move(name);
  member.date = date;
  member.time = time;
  member.size = size;
  member.data = std::move(data);
  return member;
}

struct Fixture {
  // Must stay declared before library, which is initialised from it; members are built in the
  // order of their declaration and destroyed in reverse.
  FakeDos dos;
  Library library{dos};

  explicit Fixture(const std::string& archiveBytes) { dos.PutFile(kArchive, archiveBytes); }

  StatusCode Directory(std::vector<DirRecord>& directory, std::string_view name = kArchive) {
    StatusCode status = 0;
    library.GETDIRECTORY(name, directory, status);
    return status;
  }
  StatusCode Comment(std::string& comment) {
    StatusCode status = 0;
    library.GETCOMMENT(kArchive, comment, status);
    return status;
  }
};

struct RecordCase {
  const char* what;
  Member member;
  DirRecord expected;
};

// The array type takes only literals of twelve characters and a terminator, so a name padded
// wrongly does not compile. The copy leaves the terminator out. The year counts from 1900, as in
// the records.
DirRecord Record(const char (&name)[13], std::uint8_t year, std::uint8_t month, std::uint8_t day,
                 std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint32_t size) {
  DirRecord record{};
  std::memcpy(record.name, name, sizeof record.name);
  record.year = year;
  record.month = month;
  record.day = day;
  record.hour = hour;
  record.minute = minute;
  record.second = second;
  record.size = size;
  return record;
}

TEST(Directory, RecordsCarryEveryFieldInChainOrder) {
  // A DOS date holds years since 1980 and a DOS time holds seconds halved. Year 12 therefore
  // becomes 80 + 12 = 92, and the malformed entry's 127 becomes 207 and its 31 becomes 62 seconds.
  // Month 15, day 0, hour 31 and minute 63 come through as stored, so a caller has to check the
  // ranges itself.
  const std::vector<RecordCase> cases = {
      {"the usual entry", Entry("README.TXT", DosDate(1992, 5, 17), DosTime(13, 45, 8), 512),
       Record("README.TXT  ", 92, 5, 17, 13, 45, 8, 512)},
      {"twelve characters, no blank",
       Entry("ABCDEFGH.TXT", DosDate(1980, 1, 1), DosTime(23, 59, 58), 0),
       Record("ABCDEFGH.TXT", 80, 1, 1, 23, 59, 58, 0)},
      {"one character; the method byte and data become blanks",
       Entry("A", DosDate(2000, 12, 31), DosTime(0, 0, 0), 7, "DATA"),
       Record("A           ", 100, 12, 31, 0, 0, 0, 7)},
      {"malformed fields pass unchanged",
       Entry("ODD", static_cast<std::uint16_t>((127 << 9) | (15 << 5) | 0),
             static_cast<std::uint16_t>((31 << 11) | (63 << 5) | 31), 0xFFFFFFFF),
       Record("ODD         ", 207, 15, 0, 31, 63, 62, 0xFFFFFFFF)},
      {"month 0", Entry("M0", static_cast<std::uint16_t>((12 << 9) | 5), 0, 1),
       Record("M0          ", 92, 0, 5, 0, 0, 0, 1)},
  };
  Archive archive;
  for (const RecordCase& c : cases) archive.members.push_back(c.member);
  // No comment: the first entry lies at offset 6.
  Fixture fixture(WriteArchive(archive));
  std::vector<DirRecord> directory;
  ASSERT_EQ(fixture.Directory(directory), 0);
  ASSERT_EQ(directory.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const DirRecord& got = directory[i];
    const DirRecord& want = cases[i].expected;
    EXPECT_EQ(NameOf(got), NameOf(want));
    EXPECT_EQ(got.year, want.year);
    EXPECT_EQ(got.month, want.month);
    EXPECT_EQ(got.day, want.day);
    EXPECT_EQ(got.hour, want.hour);
    EXPECT_EQ(got.minute, want.minute);
    EXPECT_EQ(got.second, want.second);
    // Copied out: the packed field cannot be bound by reference.
    EXPECT_EQ(std::uint32_t{got.size}, std::uint32_t{want.size});
  }
  EXPECT_EQ(fixture.dos.OpenHandleCount(), 0);
  EXPECT_FALSE(fixture.library.HoldsWorkArea());
}

TEST(Directory, CountingPassReadsOnlyTheNextFields) {
  Archive archive;
  archive.comment = "a comment";
  for (const char* name : {"ONE", "TWO", "THREE"}) {
    Member member;
    member.name = name;
    member.contents = std::string(100, 'x');
    archive.members.push_back(member);
  }
  Fixture fixture(WriteArchive(archive));
  std::vector<DirRecord> directory(5);  // replaced whole
  ASSERT_EQ(fixture.Directory(directory), 0);
  ASSERT_EQ(directory.size(), 3u);
  EXPECT_EQ(NameOf(directory[2]), "THREE       ");

  std::vector<std::uint32_t> reads;
  for (const auto& call : fixture.dos.CallsOf(FakeDos::Op::Read)) reads.push_back(call.requested);
  // One read of 6 bytes for the header, one of 4 for the next field of each entry, then one of 26
  // for each record. The comment gets no read of its own. With names this short the 26 bytes run
  // on into the member's data, and what follows the terminator must not reach the name.
  EXPECT_EQ(reads, (std::vector<std::uint32_t>{6, 4, 4, 4, 26, 26, 26}));
}

TEST(Directory, HoldsWhatTheArchiveHolds) {
  // More entries than a 64 KB array would take, and a name longer than 79
  // characters.
  Archive archive;
  // Each entry carries its own number as its size, so the last record shows that order and pairing
  // held to the end.
  for (int i = 0; i < 3000; ++i) {
    std::string name(1, 'F');
    name += std::to_string(i);
    archive.members.push_back(Entry(name, 0, 0, static_cast<std::uint32_t>(i)));
  }
  const std::string longName = std::string(100, 'D') + ".QXF";
  FakeDos dos;
  dos.PutFile(longName, WriteArchive(archive));
  Library library(dos);
  std::vector<DirRecord> directory;
  StatusCode status = 0;
  library.GETDIRECTORY(longName, directory, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(directory.size(), 3000u);
  EXPECT_EQ(NameOf(directory[2999]), "F2999       ");
  EXPECT_EQ(std::uint32_t{directory[2999].size}, 2999u);
}

TEST(Comment, IsHandedOverAsItStands) {
  Archive archive;
  // The length is spelled out because the text contains a NUL, at which a string made from the
  // bare literal would end: 8 + 2 + 8 characters, the NUL and one more byte make 20.
  archive.comment = std::string("Line one\r\nLine two\0\xFF", 20);
  archive.members.push_back(Entry("A", 0, 0, 0));
  Fixture fixture(WriteArchive(archive));
  std::string comment = "old";
  ASSERT_EQ(fixture.Comment(comment), 0);
  EXPECT_EQ(comment, archive.comment);
  EXPECT_EQ(fixture.dos.OpenHandleCount(), 0);

  // The largest length that the two-byte field can hold.
  archive.comment = std::string(65535, 'c');
  Fixture longest(WriteArchive(archive));
  ASSERT_EQ(longest.Comment(comment), 0);
  EXPECT_EQ(comment, archive.comment);
}

TEST(Comment, EdgeCases) {
  struct Case {
    const char* what;
    std::string bytes;
    StatusCode status;
    std::string comment;  // afterwards, starting from "kept"
  };
  const std::string header = "QpVx";
  // The length is stored low byte first, so \x06\0 means 6. The text is set to that many blanks
  // before the bytes are read over them: two bytes leave "ab" and four blanks with status 0, while
  // none at all gives -4 and still leaves six blanks. Length 0 does not clear the text, so a
  // caller who wants it empty must empty it beforehand.
  const std::vector<Case> cases = {
      {"length 0 leaves the text as it was", header + std::string("\0\0", 2), 0, "kept"},
      {"a short comment is padded with blanks", header + std::string("\x06\0ab", 4), 0, "ab    "},
      {"no comment byte at all", header + std::string("\x06\0", 2), -4, "      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fixture(c.bytes);
    std::string comment = "kept";
    EXPECT_EQ(fixture.Comment(comment), c.status);
    EXPECT_EQ(comment, c.comment);
    EXPECT_EQ(fixture.dos.OpenHandleCount(), 0);
  }
}

TEST(DirectoryAndComment, Failures) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // the archive; none: no such file
    StatusCode comment;
    StatusCode directory;
    bool arrayKept;  // the failure came before the array was resized
  };
  auto chain = [](std::vector<Member> members, std::string comment = "") {
    Archive archive;
    archive.comment = std::move(comment);
    archive.members = std::move(members);
    return WriteArchive(archive);
  };
  // After a first entry "A" at offset 6, the second starts at 21.
  Member looping = Entry("LOOP", 0, 0, 0);
  looping.next = 21;
  Member backwards = Entry("BACK", 0, 0, 0);
  // Offset 7 lies inside the first entry, which begins at 6. Following it would take the walk back
  // over bytes already passed.
  backwards.next = 7;
  Member toTail = Entry("A", 0, 0, 0);
  // The first entry fills offsets 6 to 20, so 21 is the end of the file. The case below appends
  // two bytes there, half of a next field.
  toTail.next = 21;
  Member beyond = Entry("FAR", 0, 0, 0);
  beyond.next = 100000;
  // Thirteen characters fill the room of the longest name and its terminator, so no 0 turns up
  // within it.
  Member unterminated = Entry("ABCDEFGHIJKLM", 0, 0, 0);
  unterminated.terminateName = false;
  Member cutShort = Entry("AB", 0, 0, 0);  // the file ends before any 0
  cutShort.terminateName = false;
  // With no terminator written, the method byte follows the name directly; a letter there cannot
  // pass for the missing 0.
  cutShort.method = 'X';

  Archive wrongMagicArchive;
  wrongMagicArchive.magic = "QpVy";
  wrongMagicArchive.members = {Entry("A", 0, 0, 0)};
  const std::string wrongMagic = WriteArchive(wrongMagicArchive);

  // The two results part once the header is whole: GETCOMMENT succeeds without a usable chain,
  // while GETDIRECTORY needs at least one entry and gives -4 even for an archive that simply ends
  // after its comment.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, -3, -3, true},
      {"wrong magic", wrongMagic, -5, -5, true},
      {"empty file", "", -4, -4, true},
      // As in the extraction walk, the magic is checked before the length.
      {"header of 1 byte", "Q", -5, -5, true},
      {"three bytes of the magic", "QpV", -5, -5, true},
      {"header of 4 bytes", "QpVx", -4, -4, true},
      {"header of 5 bytes", std::string("QpVx\0", 5), -4, -4, true},
      {"magic only", std::string("QpVx\0\0", 6), 0, -4, true},
      {"ends right after its comment", std::string("QpVx\x02\0hi", 8), 0, -4, true},
      {"next beyond the end", chain({beyond, Entry("B", 0, 0, 0)}), 0, -4, true},
      {"next loops to itself", chain({Entry("A", 0, 0, 0), looping}), 0, -4, true},
      {"next points backwards", chain({Entry("A", 0, 0, 0), backwards}), 0, -4, true},
      {"next field cut short", chain({toTail}) + "\x01\x02", 0, -4, true},
      {"name without terminator", chain({unterminated}), 0, -4, false},
      {"terminator not among the bytes read", chain({Entry("A", 0, 0, 0), cutShort}), 0, -4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    if (c.bytes) dos.PutFile(kArchive, *c.bytes);
    Library library(dos);
    StatusCode status = 0;
    std::string comment;
    library.GETCOMMENT(kArchive, comment, status);
    EXPECT_EQ(status, c.comment);
    std::vector<DirRecord> directory(2);
    directory[0].size = 42;
    library.GETDIRECTORY(kArchive, directory, status);
    EXPECT_EQ(status, c.directory);
    // A bad next field is met while counting, before the caller's array is touched, so its two
    // records and the 42 must survive. A bad name shows only when the records are read, after the
    // resizing; what the array then holds is left unchecked.
    if (c.arrayKept) {
      EXPECT_EQ(directory.size(), 2u);
      EXPECT_EQ(std::uint32_t{directory[0].size}, 42u);
    }
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

TEST(DirectoryAndComment, DeviceErrorMakesTheCallACriticalError) {
  struct Case {
    const char* what;
    bool directory;  // GETDIRECTORY, else GETCOMMENT
    FakeDos::Op op;
    int occurrence;
  };
  // The occurrences fit the archive below, with its comment and two entries. In GETDIRECTORY read
  // 1 is the header, reads 2 and 3 are the next fields and reads 4 and 5 the records; in
  // GETCOMMENT read 2 is the text. Another entry would shift these numbers.
  const std::vector<Case> cases = {
      {"opening", true, FakeDos::Op::Open, 1},
      {"the comment read", false, FakeDos::Op::Read, 2},
      {"the counting pass", true, FakeDos::Op::Read, 3},
      {"the record pass", true, FakeDos::Op::Read, 5},
      {"the seek back to the first entry", true, FakeDos::Op::Seek, 3},
      {"closing after success", true, FakeDos::Op::Close, 1},
      {"closing after the comment", false, FakeDos::Op::Close, 1},
  };
  Archive archive;
  archive.comment = "note";
  archive.members = {Entry("A", 0, 0, 1, "x"), Entry("B", 0, 0, 1, "y")};
  const std::string bytes = WriteArchive(archive);
  int sentinel = 0;
  // The handler does nothing; the address of sentinel gives the vector a context of its own, by
  // which it can be recognised after the call.
  const platform::CriticalErrorVector before{[](void*, std::uint8_t) {}, &sentinel};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fixture(bytes);
    fixture.dos.SetCriticalErrorVector(before);
    fixture.dos.Inject(
        {c.op, c.occurrence, FakeDos::FaultKind::DeviceError, 0, platform::kDriveNotReady});
    std::vector<DirRecord> directory;
    std::string comment;
    const StatusCode status = c.directory ? fixture.Directory(directory) : fixture.Comment(comment);
    // The status is -10 whichever operation failed, even a close after all the data had been read.
    // The caller's vector must be back in place, the device's code is left for GETCRITERROR, and
    // no handle stays open even where the close itself raised the error.
    EXPECT_EQ(status, -10);
    EXPECT_EQ(fixture.dos.GetCriticalErrorVector(), before);
    EXPECT_EQ(fixture.library.GETCRITERROR(), platform::kDriveNotReady);
    EXPECT_EQ(fixture.dos.OpenHandleCount(), 0);
  }
}

}  // namespace
}  // namespace briskout::testing
