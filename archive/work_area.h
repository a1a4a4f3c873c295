// The one 56,000-byte block in which every extraction call works: the
// stored copy's chunk buffer, the name pattern and the ControlBlock. It is
// allocated by the first extraction call, reused by every later one, and
// released only by FREEWORKAREA(0), together with the LZW decoder's state
// (archive/lzw_state.h). Nothing else is allocated per call or per entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/format.h"
#include "archive/selection.h"
#include "platform/dos.h"

namespace briskout::archive {

inline constexpr std::uint32_t kStoredChunkBytes = 40'000;

// Working fields of one extraction call, cleared at its start.
struct ControlBlock {
  platform::Handle archiveHandle = 0;  // the archive, while an entry is expanded
  platform::Handle outputHandle = 0;   // 0 = none; cleared once a file is finished
  std::uint16_t matched = 0;           // 1 once any entry's name has matched
  std::uint32_t namePosition = 0;      // where the name part starts in the output path
  EntryHeader entry;                   // the entry being expanded, as the reader parsed it
};

struct WorkArea {
  std::uint8_t storedChunk[kStoredChunkBytes];
  NamePattern namePattern;  // fixed from the name part at the start of each call
  ControlBlock control;
};

static_assert(sizeof(WorkArea) <= platform::kWorkAreaBytes, "the work area is one DOS block");

}  // namespace briskout::archive
