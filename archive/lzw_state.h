// The LZW decoder's dictionary and the window of its recent output. The
// library holds one for as long as it holds the work area; every LZW entry
// reuses it, and nothing in it is cleared between entries.
#pragma once

#include <cstdint>

namespace briskout::archive {

inline constexpr std::uint32_t kFirstFreeCode = 256;
inline constexpr std::uint32_t kCodeLimit = 8'192;
inline constexpr std::uint32_t kCodesPerBlock = 256;
// Entry 8,190, the last that receives a suffix, is 7,936 bytes long.
inline constexpr std::uint32_t kLongestString = kCodeLimit - 1 - kFirstFreeCode + 1;
// The output goes to the file once a whole string leaves this many bytes
// held; so the most ever held is one byte fewer and the longest string.
inline constexpr std::uint32_t kOutputWriteThreshold = 6'689;
inline constexpr std::uint32_t kMostHeld = kOutputWriteThreshold - 1 + kLongestString;

// Every byte of an entry's output stays in the window for at least this long
// after it was produced; a string seen within it is copied from there.
inline constexpr std::uint32_t kWindowBytes = 64 * 1024;
// When this much has been written since the window last moved, its last
// kWindowBytes move back to its start.
inline constexpr std::uint32_t kHistoryBytes = 4 * kWindowBytes;
// Strings are copied 16 bytes at a time and may write that far past their end.
inline constexpr std::uint32_t kCopyStep = 16;

// Made with make_unique_for_overwrite: only the entries start out cleared,
// as their initializers say; the rest is written before it is read, so
// that its pages cost nothing until a decode reaches them (a stored
// member's never).
struct LzwState {
  // Entry k: where its string lies (in the output, or in `literals` for
  // k below 256), nullptr once the window has moved past it; and its
  // length. The literals are set up for each run; other entries keep stale
  // values, which a valid stream defines again before it uses them.
  const std::uint8_t* where[kCodeLimit] = {};
  std::uint16_t length[kCodeLimit] = {};
  // For the walk along the chain of a string gone from the window: the code
  // that entry k extends, and its last byte.
  std::uint16_t prefix[kCodeLimit];
  std::uint8_t suffix[kCodeLimit];
  // The 256 byte values, and room for a copy step beyond the last, so that
  // a literal is copied like any other string.
  std::uint8_t literals[kFirstFreeCode + kCopyStep];
  // The current block, as it was packed, when it is read from a file (or
  // lies at the end of the code bytes in memory). A code is read four bytes
  // at a time: the last one's reach two bytes beyond the block.
  std::uint8_t block[32 * 13 + 2];
  // The output of a run decoded in order: the bytes held for the next
  // write, and before them the window of bytes already written.
  std::uint8_t window[kHistoryBytes + kMostHeld + kCopyStep];
};

}  // namespace briskout::archive
