// EXPANDENTRY: the decoder. It writes one entry's data into an output
// sink (for the extraction calls, the file that the caller has just
// created) and has the sink take the entry's date and time.
#pragma once

#include <cstdint>

#include "archive/expansion_memory.h"
#include "archive/lzw_state.h"
#include "archive/output_sink.h"
#include "archive/status.h"
#include "archive/watched_dos.h"
#include "archive/work_area.h"

namespace briskout::archive {

// On entry the archive is positioned at the entry's first data byte, and the
// ControlBlock holds the archive handle and the parsed entry. Returns
// kSuccess once the sink has all of the member and has finished it (a
// FileSink: the file dated and closed, the output handle cleared); or
// kReadWriteError or kDiskFull from the first read or write that failed, with
// a FileSink's file left open, partly written, for the caller to close. A
// stream that ends early, or a code that names no entry yet, is
// kReadWriteError too. The memory's decoder state is asked for only by an LZW
// entry: a stored one never makes it.
StatusCode EXPANDENTRY(ExpansionMemory& memory, WatchedDos& dos, OutputSink& sink);

// How a run of an LZW code stream ended.
enum class LzwRunEnd {
  kOutputDone,     // the bytes asked for have all been produced
  kEndOfData,      // the data allowed, or the file, has all been read
  kUndefinedCode,  // a code named no entry yet
};

// A run of an LZW code stream: its limits going in, what it did coming out.
struct LzwRun {
  std::uint32_t dataBytes = 0;    // read no more than this many bytes of the stream
  std::uint32_t outputBytes = 0;  // produce no more than this many bytes
  std::uint32_t produced = 0;     // the bytes that reached the sink
  std::uint32_t codes = 0;        // the codes decoded, the undefined one not counted
  LzwRunEnd end = LzwRunEnd::kOutputDone;
};

// Decodes a run of an LZW code stream with a fresh dictionary: since the
// dictionary starts over at every cycle, a run may start at any cycle of a
// member's data (archive/lzw_cycles.h), and decodes as the whole stream would
// from there. Every byte produced reaches the sink, those before an undefined
// code or the end of the data too, and the sink is not finished. kSuccess
// whatever ended the run (in `run`); kReadWriteError or kDiskFull from a read
// or a write that failed. The code of an undefined code is `run.codes` codes
// into the run.
//
// From the archive's file position (the ControlBlock holds its handle):
StatusCode DecodeLzwRun(WorkArea& area, LzwState& lzw, WatchedDos& dos, OutputSink& sink,
                        LzwRun& run);
// From `run.dataBytes` code bytes in memory, at `bytes`:
StatusCode DecodeLzwRun(LzwState& lzw, const std::uint8_t* bytes, OutputSink& sink, LzwRun& run);
// The same into a buffer of `run.outputBytes` bytes at `output`; it gives
// kSuccess.
StatusCode DecodeLzwRun(LzwState& lzw, const std::uint8_t* bytes, std::uint8_t* output,
                        LzwRun& run);

// What DecodeLzwRun from code bytes in memory would leave in `run` (the
// bytes produced, the codes, how it ended), found from the strings' lengths
// alone, without producing a byte: each string is one byte longer than the
// string of the code that its entry extends.
void MeasureLzwRun(const std::uint8_t* bytes, LzwRun& run);

}  // namespace briskout::archive
