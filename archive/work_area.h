// The one 56,000-byte block in which every extraction call works. It is
// allocated by the first extraction call, reused by every later one, and
// released only by FREEWORKAREA(0). Nothing else is allocated per call or
// per entry.
//
// Regions whose uses never meet overlay one another: an entry is either
// copied (stored) or decoded (LZW), so the chunk buffer of the stored copy
// lies over the LZW tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/format.h"
#include "archive/selection.h"
#include "platform/dos.h"

namespace briskout::archive {

inline constexpr std::uint32_t kStoredChunkBytes = 40'000;
inline constexpr std::uint32_t kFirstFreeCode = 256;
inline constexpr std::uint32_t kCodeLimit = 8'192;
inline constexpr std::uint32_t kCodesPerBlock = 256;
inline constexpr std::uint32_t kOutputBufferBytes = 14'881;
// The output buffer goes to the file once a whole string leaves it holding
// this many bytes; the longest string (7,936 bytes) still fits behind it.
inline constexpr std::uint32_t kOutputWriteThreshold = 6'689;

// The LZW tables, one slot per code.
struct LzwTables {
  // prefix[k]: the prefix code of entry k, for k = 256 to 8,191; each
  // literal is its own prefix, so that a walk along a chain that goes on
  // past its first byte stays there.
  std::uint16_t prefix[kCodeLimit];
  // suffix[k]: the last byte of entry k; suffix[c] = c for the literals.
  std::uint8_t suffix[kCodeLimit];
  // length[k]: the length of entry k's string, so that a string can be
  // written straight into the output buffer from its last byte back to its
  // first, with no stack between. A literal's length is always 1 and needs
  // no slot, so the literals' 512 bytes hold the current block of 256
  // unpacked codes, with the packed block read into their top end and
  // unpacked in place.
  std::uint16_t length[kCodeLimit];
};

// Working fields of one extraction call, cleared at its start.
struct ControlBlock {
  platform::Handle archiveHandle = 0;             // 0 = not open
  platform::Handle outputHandle = 0;              // 0 = none; cleared once a file is finished
  std::uint16_t matched = 0;                      // 1 once any entry's name has matched
  std::uint32_t namePosition = 0;                 // where the name part starts in the output path
  std::uint32_t entryOffset = 0;                  // file offset of the current entry
  EntryHeader entry;                              // the current entry, parsed from `header`
  std::uint8_t header[kLongestEntryHeader] = {};  // first the archive header, then each entry's
};

struct WorkArea {
  union {
    std::uint8_t storedChunk[kStoredChunkBytes];
    LzwTables lzw;
  };
  NamePattern namePattern;  // fixed from the name part at the start of each call
  std::uint8_t output[kOutputBufferBytes];
  ControlBlock control;
};

static_assert(sizeof(WorkArea) <= platform::kWorkAreaBytes, "the work area is one DOS block");

}  // namespace briskout::archive
