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
inline constexpr std::uint32_t kHistoryBytes = 2 * kWindowBytes;
// Strings are copied 16 bytes at a time and may write that far past their end.
inline constexpr std::uint32_t kCopyStep = 16;
// The window begins with the 256 byte values, so that a literal is copied
// like any other string, and room for the copy step beyond the last.
inline constexpr std::uint32_t kLiteralBytes = kFirstFreeCode + kCopyStep;

// One dictionary entry in one 64-bit word, always read and written whole so
// that reading it back soon after a write never waits for the pieces of
// several writes to come together: where in the window its string last
// appeared (kGone once the window has moved past it), how long it is, and
// its first byte.
using LzwEntry = std::uint64_t;
inline constexpr std::uint32_t kGone = 0xFFFF'FFFF;

inline constexpr LzwEntry MakeEntry(std::uint32_t position, std::uint32_t length,
                                    std::uint8_t first) {
  return position | (static_cast<LzwEntry>(length) << 32) | (static_cast<LzwEntry>(first) << 48);
}
inline constexpr std::uint32_t EntryPosition(LzwEntry entry) {
  return static_cast<std::uint32_t>(entry);
}
inline constexpr std::uint32_t EntryLength(LzwEntry entry) {
  return static_cast<std::uint32_t>(entry >> 32) & 0xFFFF;
}
inline constexpr std::uint8_t EntryFirst(LzwEntry entry) {
  return static_cast<std::uint8_t>(entry >> 48);
}

struct LzwState {
  // Entries 0 to 8,191; the literals are set up for each LZW entry. When
  // the window moves, every entry is looked at, so none is left without a
  // value.
  LzwEntry entries[kCodeLimit] = {};
  // For the walk along the chain: the code that entry k extends, and its
  // last byte.
  std::uint16_t prefix[kCodeLimit];
  std::uint8_t suffix[kCodeLimit];
  // The 256 unpacked codes of the current block. The packed block is read
  // into their top end and unpacked in place; the unpacking reads up to
  // eight bytes beyond the last group.
  std::uint16_t codes[kCodesPerBlock];
  std::uint8_t codesSlack[8];
  // The literals, then the output: the bytes held for the next write, and
  // before them the window of bytes already written.
  std::uint8_t window[kLiteralBytes + kHistoryBytes + kMostHeld + kCopyStep];
};

}  // namespace briskout::archive
