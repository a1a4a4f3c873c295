// EXPANDENTRY: writes one entry's data into the output file that the caller
// has just created, dates the file and closes it.
#pragma once

#include "archive/lzw_state.h"
#include "archive/status.h"
#include "archive/watched_dos.h"
#include "archive/work_area.h"

namespace briskout::archive {

// On entry the archive is positioned at the entry's first data byte, and the
// ControlBlock holds both handles and the parsed entry. Returns 0 with the
// file dated and closed and the output handle cleared; or -4 or -9 with the
// file left open, partly written, for the caller to close. An LZW entry is
// decoded in `lzw`.
StatusCode EXPANDENTRY(WorkArea& area, LzwState& lzw, WatchedDos& dos);

}  // namespace briskout::archive
