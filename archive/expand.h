// EXPANDENTRY: the decoder. It writes one entry's data into an output
// sink (for the extraction calls, the file that the caller has just
// created) and has the sink take the entry's date and time.
#pragma once

#include "archive/lzw_state.h"
#include "archive/output_sink.h"
#include "archive/status.h"
#include "archive/watched_dos.h"
#include "archive/work_area.h"

namespace briskout::archive {

// On entry the archive is positioned at the entry's first data byte, and the
// ControlBlock holds the archive handle and the parsed entry. Returns 0 once
// the sink has all of the member and has finished it (a FileSink: the file
// dated and closed, the output handle cleared); or -4 or -9 from the first
// read or write that failed, with a FileSink's file left open, partly
// written, for the caller to close. A stream that ends early, or a code
// that names no entry yet, is -4 too. An LZW entry is decoded in `lzw`.
StatusCode EXPANDENTRY(WorkArea& area, LzwState& lzw, WatchedDos& dos, OutputSink& sink);

}  // namespace briskout::archive
