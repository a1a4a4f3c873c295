// REPORTSTATUS: the line of every status, the device line of a critical
// error, whether the run goes on, and the release of the work area.
#include "frontend/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using archive::Library;
using archive::StatusCode;
using frontend::ReportOutcome;
using writer::Archive;
using writer::Member;
using writer::WriteArchive;

// Status -10 is left out of the table because its report has a second line that depends on a
// recorded device code; CriticalErrorWithItsDeviceLine covers it.
TEST(ReportStatus, EveryStatusLine) {
  struct Case {
    StatusCode status;
    // The whole console text, line end included, so a missing or an extra line fails the case.
    // Status -13 begins with the file specification where the other failures begin with the
    // archive name.
    std::string output;
  };
  const Case cases[] = {
      {0, ""},
      {-1, "DATA.QXF: Unable to allocate work area\r\n"},
      {-2, "DATA.QXF: Unable to create file\r\n"},
      {-3, "DATA.QXF: Unable to open file\r\n"},
      {-4, "DATA.QXF: File read/write error\r\n"},
      {-5, "DATA.QXF: QX file ID not found\r\n"},
      {-6, "DATA.QXF: Unable to create temporary file\r\n"},
      {-7, "DATA.QXF: Unable to delete file\r\n"},
      {-8, "DATA.QXF: Input file to big to fit on one disk\r\n"},
      {-9, "DATA.QXF: Write attempt failed (disk full)\r\n"},
      {-11, "DATA.QXF: Incorrect time or date string length\r\n"},
      {-12, "DATA.QXF: Unable to open HATCHLET.EXE\r\n"},
      {-13, "OUT\\*.TXT No matching files found\r\n"},
      {-14, "DATA.QXF: Unable to compress\r\n"},
      {-15, "DATA.QXF: Array is not dynamic\r\n"},
      {-16, "DATA.QXF: Array ID not found\r\n"},
      {-17, "DATA.QXF: Array dimension mismatch\r\n"},
      {-18, "DATA.QXF: Bytes per element mismatch\r\n"},
      // Outside the table: still a failure, and nothing beyond the table read.
      {-19, "DATA.QXF: Unknown error\r\n"},
      {1, "DATA.QXF: Unknown error\r\n"},
  };
  for (const Case& c : cases) {
    // A new platform and library for each status, so that neither console text nor a released work
    // area carries over from the case before.
    FakeDos dos;
    dos.PutFile("DATA.QXF", WriteArchive(Archive("", {Member("A.TXT", "a")})));
    Library library(dos);
    // A work area held from an earlier call, which a fatal report gives back.
    StatusCode status = 0;
    library.UNPACKALL("DATA.QXF", "A.TXT", status);
    ASSERT_EQ(status, 0);
    // Without this check, the later expectation that a fatal report released the work area would
    // also pass if none had ever been held.
    ASSERT_TRUE(library.HoldsWorkArea());

    const ReportOutcome outcome =
        frontend::REPORTSTATUS(dos, library, c.status, "DATA.QXF", "OUT\\*.TXT");
    EXPECT_EQ(dos.consoleOutput, c.output) << c.status;
    // Finding no match is the one failure that lets the run continue. A positive status such as 1
    // ends it, just as the negative ones do.
    const bool goesOn = c.status == 0 || c.status == -13;
    EXPECT_EQ(outcome, goesOn ? ReportOutcome::RunGoesOn : ReportOutcome::RunEnds) << c.status;
    EXPECT_EQ(library.HoldsWorkArea(), goesOn) << c.status;
  }
}

// With nothing to name, the line still keeps the space that separates the specification from the
// message.
TEST(ReportStatus, NoMatchWithTheEmptySpecification) {
  FakeDos dos;
  Library library(dos);
  EXPECT_EQ(frontend::REPORTSTATUS(dos, library, -13, "DATA.QXF", ""), ReportOutcome::RunGoesOn);
  EXPECT_EQ(dos.consoleOutput, " No matching files found\r\n");
}

// A critical error recorded by a real library call, so that GETCRITERROR has
// a code to give.
TEST(ReportStatus, CriticalErrorWithItsDeviceLine) {
  struct Case {
    std::uint8_t code;
    // Held without its line end. An empty text still gives a line of its own: code 9 expects
    // "DATA.QXF: Critical error\r\n\r\n".
    std::string deviceLine;
  };
  const Case cases[] = {
      {0, "Disk write-protected"},
      {1, "Invalid drive"},
      {2, "Drive not ready"},
      {3, "Unknown command"},
      {4, "CRC data error"},
      {5, "Bad request length"},
      {6, "Seek error"},
      {7, "Unknown disk format"},
      {8, "Sector not found"},
      {9, ""},
      {10, "Write fault"},
      {11, "Read fault"},
      {12, "Unknown error"},
      {13, ""},
      {14, ""},
      {15, "Invalid disk change"},
      {16, "Unknown error"},
      {255, "Unknown error"},
  };
  for (const Case& c : cases) {
    FakeDos dos;
    Library library(dos);
    // The fault has to be in place before GETCOMMENT, whose attempt to open the archive runs into
    // it.
    dos.Inject({.op = FakeDos::Op::Open, .kind = FakeDos::FaultKind::DeviceError, .code = c.code});
    std::string comment;
    StatusCode status = 0;
    library.GETCOMMENT("DATA.QXF", comment, status);
    // The status is -10 whatever the device code, so REPORTSTATUS needs this same library object
    // to tell the codes apart.
    ASSERT_EQ(status, -10);

    EXPECT_EQ(frontend::REPORTSTATUS(dos, library, status, "DATA.QXF", ""), ReportOutcome::RunEnds);
    // The code is widened to int for the failure message, since a std::uint8_t would be printed as
    // a character.
    EXPECT_EQ(dos.consoleOutput, "DATA.QXF: Critical error\r\n" + c.deviceLine + "\r\n")
        << int{c.code};
  }
}

}  // namespace
}  // namespace briskout::testing
