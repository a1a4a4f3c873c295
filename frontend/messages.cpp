#include "frontend/messages.h"

#include <array>
#include <string>

namespace briskout::frontend {

namespace {

// Indexed by the negated StatusCode, 0 to 18. Codes that no operation
// produces keep their texts, so that every code down to -18 has one.
constexpr std::array<std::string_view, 19> StatusMessages = {
    "",                                      //   0
    "Unable to allocate work area",          //  -1
    "Unable to create file",                 //  -2
    "Unable to open file",                   //  -3
    "File read/write error",                 //  -4
    "QX file ID not found",                  //  -5
    "Unable to create temporary file",       //  -6
    "Unable to delete file",                 //  -7
    "Input file to big to fit on one disk",  //  -8
    "Write attempt failed (disk full)",      //  -9
    "Critical error",                        // -10
    "Incorrect time or date string length",  // -11
    "Unable to open HATCHLET.EXE",           // -12
    "No matching files found",               // -13
    "Unable to compress",                    // -14
    "Array is not dynamic",                  // -15
    "Array ID not found",                    // -16
    "Array dimension mismatch",              // -17
    "Bytes per element mismatch",            // -18
};

// Indexed by the device error code that DOS hands to a critical-error
// handler.
constexpr std::array<std::string_view, 16> CriticalMessages = {
    "Disk write-protected",  //  0
    "Invalid drive",         //  1
    "Drive not ready",       //  2
    "Unknown command",       //  3
    "CRC data error",        //  4
    "Bad request length",    //  5
    "Seek error",            //  6
    "Unknown disk format",   //  7
    "Sector not found",      //  8
    "",                      //  9
    "Write fault",           // 10
    "Read fault",            // 11
    "Unknown error",         // 12
    "",                      // 13
    "",                      // 14
    "Invalid disk change",   // 15
};

// DOS can hand over codes that the table does not hold; they read as the
// table's own "Unknown error".
constexpr std::string_view kUnknownCriticalError = CriticalMessages[12];
// No operation leaves a code outside the table; should one ever come, it is
// still a failure and is named as one.
constexpr std::string_view kUnknownStatus = "Unknown error";

std::string_view StatusMessage(archive::StatusCode status) {
  if (status < archive::kLowestStatusCode || status > 0) return kUnknownStatus;
  return StatusMessages[static_cast<std::size_t>(-status)];
}

std::string_view CriticalMessage(std::int16_t code) {
  if (code < 0 || static_cast<std::size_t>(code) >= CriticalMessages.size()) {
    return kUnknownCriticalError;
  }
  return CriticalMessages[static_cast<std::size_t>(code)];
}

void WriteLine(platform::Dos& dos, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  dos.WriteConsole(line);
}

}  // namespace

ReportOutcome REPORTSTATUS(platform::Dos& dos, archive::Library& library,
                           archive::StatusCode status, std::string_view archiveName,
                           std::string_view fileSpec) {
  if (status == archive::kSuccess) return ReportOutcome::RunGoesOn;
  if (status == archive::kNoMatchingFiles) {
    std::string line(fileSpec);
    line += ' ';
    line += StatusMessage(status);
    WriteLine(dos, line);
    return ReportOutcome::RunGoesOn;
  }

  std::string line(archiveName);
  line += ": ";
  line += StatusMessage(status);
  WriteLine(dos, line);
  if (status == archive::kCriticalError) WriteLine(dos, CriticalMessage(library.GETCRITERROR()));
  const std::int16_t release = 0;
  library.FREEWORKAREA(release);
  return ReportOutcome::RunEnds;
}

}  // namespace briskout::frontend
