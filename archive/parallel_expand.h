// The decoding of one large LZW member on several threads. The code stream
// is made of cycles of 31 blocks, and the dictionary starts over at every
// cycle, so each cycle decodes on its own from its fixed offset in the
// member's data. The member's code bytes are read a batch of cycles at a
// time, the batches decoded on worker threads into memory, and their bytes
// written in order; a few batches are in flight at once, never the whole
// member.
//
// The outcome is that of decoding in order, bytes, status and all. Decoding
// in order holds back fewer than kOutputWriteThreshold bytes when it stops
// short, and writes every byte before them; so the writer here holds back
// that many too. When a cycle is damaged, the data ends early or a read
// fails, the member is decoded once more in order from its start, with the
// bytes already written passed over: it meets the same end, with the same
// bytes written, the same status and the same state of the platform for the
// message.
//
// Threads, and so a target of its own, which briskout does not link.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/cycles_ahead.h"
#include "archive/expansion_memory.h"
#include "archive/output_sink.h"
#include "archive/reader.h"
#include "archive/status.h"

namespace briskout::archive {

// LZW members of this size and more are decoded in parallel.
inline constexpr std::uint32_t kParallelMemberBytes = 1024 * 1024;

// The cores that this process may run on: the default for -j.
unsigned AvailableCores();

// The worker threads and their memory, made once and kept for every large
// member of a run.
class ParallelExpander {
 public:
  // Throws std::bad_alloc or std::system_error when the threads or their
  // memory cannot be had.
  explicit ParallelExpander(unsigned jobs);
  ~ParallelExpander();
  ParallelExpander(const ParallelExpander&) = delete;
  ParallelExpander& operator=(const ParallelExpander&) = delete;

  // Expands the reader's current entry, an LZW member in an archive that
  // can be sought in, into `sink`; `memory` serves the decoding in order.
  // Gives what Reader::Expand gives.
  StatusCode Expand(Reader& reader, ExpansionMemory& memory, OutputSink& sink);
  // The same threads and memory decoding a salvage's cycles ahead of it
  // (ExpandSalvaging), one member at a time, never while Expand runs.
  CyclesAhead& Ahead();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace briskout::archive
