// Turning library statuses into console lines.
#pragma once

#include <string_view>

#include "archive/library.h"
#include "archive/status.h"
#include "platform/dos.h"

namespace briskout::frontend {

// What the caller does after a report.
enum class ReportOutcome {
  RunGoesOn,  // kSuccess or kNoMatchingFiles
  RunEnds,    // any other status: the lines are written and the work area released
};

// kSuccess prints nothing; kNoMatchingFiles prints the file specification and
// "No matching files found"; every other status prints the archive name with
// its message (and, for a critical error, the device message), releases the
// work area and tells the caller to end the program.
ReportOutcome REPORTSTATUS(platform::Dos& dos, archive::Library& library,
                           archive::StatusCode status, std::string_view archiveName,
                           std::string_view fileSpec);

}  // namespace briskout::frontend
