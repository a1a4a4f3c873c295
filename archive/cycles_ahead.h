// The cycles of an LZW member decoded ahead, elsewhere, for a decoding in
// order that goes cycle by cycle and may leave the grid: a salvage, which
// looks for a cycle's real start where bytes were lost or added. The cycles
// ahead are decoded where the grid puts them, counted from the last start
// asked for; the decoding in order takes a cycle's result where the start
// it settles on is the one decoded from, with the same code bytes, and
// decodes the cycle itself otherwise. What comes out is thus what decoding
// every cycle in order gives, whether or not a cycle was decoded ahead.
#pragma once

#include <cstdint>

#include "archive/expand.h"
#include "archive/expansion_memory.h"
#include "archive/reader.h"

namespace briskout::archive {

// One cycle decoded ahead: `run` as DecodeLzwRun from its `run.dataBytes`
// code bytes at `code` left it (ended by its data or an undefined code,
// never by a limit on its output), and its `run.produced` bytes at `bytes`.
struct CycleAhead {
  LzwRun run;
  const std::uint8_t* code = nullptr;
  const std::uint8_t* bytes = nullptr;
  // Its bytes follow on in memory from those of the cycle given before
  // it, which hold as long as its own.
  bool follows = false;
};

class CyclesAhead {
 public:
  virtual ~CyclesAhead() = default;

  // Starts on the cycles of the reader's current entry, an LZW one, from
  // archive offset `start` on, one every kLzwCycleBytes, with their data
  // ending at `dataEnd`. `memory` is the decoding in order's, which may
  // help while it waits.
  virtual void Begin(Reader& reader, ExpansionMemory& memory, std::uint64_t start,
                     std::uint64_t dataEnd) = 0;
  // The cycle decoded ahead from `start`, or nullptr when none was (not
  // there, or its bytes did not fit). Its bytes, with those it follows on
  // from, hold until the call after next, so that the bytes of cycles taken
  // one after another may be written at once. From here on, the cycles
  // ahead are those after `start` on the grid.
  virtual const CycleAhead* At(std::uint64_t start) = 0;
  // No more cycles of this member are wanted.
  virtual void End() = 0;
};

}  // namespace briskout::archive
