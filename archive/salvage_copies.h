// Salvage from several copies of one archive (backup floppies of one set):
// a member made from the parts of its copies that hold up.
//
// An LZW member is taken cycle by cycle, since every cycle starts afresh:
// of each cycle, the copies whose cycle decodes with no undefined code and
// ends where it should (the next cycle starts where the grid puts it, or
// the stream ends at the member's size where its data ends) are the clean
// ones. Where the clean copies hold the same bytes, the first of them is
// taken; where they differ, the bytes that most of the copies hold, or
// nothing decides. A stored member is taken byte by byte: where only one
// copy's data reaches a byte, that copy's byte; where the copies differ,
// the byte that most of them hold, or nothing decides. What nothing
// decides counts as damage: the member is not whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/expansion_memory.h"
#include "archive/output_sink.h"
#include "archive/reader.h"
#include "archive/salvage.h"
#include "archive/status.h"

namespace briskout::archive {

// One copy of the member: a reader at its entry, and where its data ends.
// Copy 0 is the archive itself, whose archive offsets the damage is given
// in.
struct MemberCopy {
  Reader* reader = nullptr;
  MemberBounds bounds;
  std::size_t copy = 0;  // which copy of the archive
};

// Member data offsets (from its first data byte), `to` not included.
struct DataSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// A run of the member's data taken from one copy: whole cycles of an LZW
// member, bytes of a stored one.
struct CopiedPart {
  DataSpan span;
  std::size_t copy = 0;
};

// How a place where the copies differ was decided.
enum class Decision {
  kUndecided,  // nothing tells which copy is right: damage
  kClean,      // LZW: the cycle of one copy, or of copies that agree, alone is clean
  kMajority,   // most of the copies that reach it hold the same bytes
};

struct CopiesDiffer {
  DataSpan span;
  Decision decision = Decision::kUndecided;
  // The copy taken, when one was: the first of those that agree (a stored
  // range decided byte by byte may take its bytes from more than one).
  std::optional<std::size_t> taken;
};

struct CombinedData {
  // What came out, as for one copy; `damage` in the archive's own offsets
  // holds what no copy gave cleanly and where the copies differ and
  // nothing decides.
  SalvagedData data;
  std::vector<CopiedPart> parts;
  std::vector<CopiesDiffer> differences;
  bool lzw = false;  // the parts are whole cycles
};

// Expands the member from `copies` (copy 0 first, each reader at the
// member's entry) into `sink`, which is finished with the member's date and
// time. 0, or -4 or -9 from a read or a write that failed.
StatusCode ExpandFromCopies(const std::vector<MemberCopy>& copies, ExpansionMemory& memory,
                            OutputSink& sink, CombinedData& result);

}  // namespace briskout::archive
