// Where things lie in an LZW code stream, by arithmetic alone.
//
// The stream is a run of cycles of 31 blocks of 256 codes. In each cycle the
// next code climbs from 256 to 8,191, one code at a time, and then goes back
// to 256: the dictionary starts over, and no code of a cycle refers to an
// entry of the cycle before. A block's width follows from its place in the
// cycle (the next code at its start), and every block begins on a byte:
//
//   block in cycle   0    1-2    3-6    7-14   15-30
//   width (bits)     9    10     11     12     13
//   bytes            288  320    352    384    416
//
// so a cycle is 7,936 codes in 12,064 bytes, cycle k of a member's data
// starts at data offset k * 12,064, and a decode that starts there with a
// fresh dictionary is exactly the decode of a stream of its own. Each code
// yields one string, so a cycle yields at most 7,936 strings.
#pragma once

#include <cstdint>

namespace briskout::archive {

inline constexpr std::uint32_t kLzwCodesPerBlock = 256;
inline constexpr std::uint32_t kLzwBlocksPerCycle = 31;
inline constexpr std::uint32_t kLzwCodesPerCycle = kLzwCodesPerBlock * kLzwBlocksPerCycle;

// The width of block `block` of a cycle (0 to 30): the width of the largest
// code that the block can carry.
constexpr unsigned LzwCycleBlockWidth(std::uint32_t block) {
  if (block < 1) return 9;
  if (block < 3) return 10;
  if (block < 7) return 11;
  if (block < 15) return 12;
  return 13;
}

// A full block of width w fills 32 * w bytes.
constexpr std::uint32_t LzwBlockBytes(unsigned width) { return 32 * width; }

constexpr std::uint32_t LzwCycleBytesOf() {
  std::uint32_t bytes = 0;
  for (std::uint32_t block = 0; block < kLzwBlocksPerCycle; ++block) {
    bytes += LzwBlockBytes(LzwCycleBlockWidth(block));
  }
  return bytes;
}
inline constexpr std::uint32_t kLzwCycleBytes = LzwCycleBytesOf();
static_assert(kLzwCodesPerCycle == 7'936 && kLzwCycleBytes == 12'064);

// The data offset at which cycle k starts.
constexpr std::uint64_t LzwCycleOffset(std::uint64_t cycle) { return cycle * kLzwCycleBytes; }

// The bytes that the first `codes` codes of a stream fill; a last block that
// is not full ends at the byte that holds its last code's top bit.
constexpr std::uint64_t LzwPackedBytes(std::uint64_t codes) {
  std::uint64_t bytes = (codes / kLzwCodesPerCycle) * kLzwCycleBytes;
  std::uint32_t left = static_cast<std::uint32_t>(codes % kLzwCodesPerCycle);
  for (std::uint32_t block = 0; left != 0; ++block) {
    const unsigned width = LzwCycleBlockWidth(block);
    if (left < kLzwCodesPerBlock) return bytes + (left * width + 7) / 8;
    bytes += LzwBlockBytes(width);
    left -= kLzwCodesPerBlock;
  }
  return bytes;
}

// The byte of the stream in which code `code` (from 0) begins.
constexpr std::uint64_t LzwCodeStart(std::uint64_t code) {
  const std::uint64_t inBlock = code % kLzwCodesPerBlock;
  const unsigned width = LzwCycleBlockWidth(
      static_cast<std::uint32_t>((code % kLzwCodesPerCycle) / kLzwCodesPerBlock));
  return LzwPackedBytes(code - inBlock) + inBlock * width / 8;
}

// The whole codes that the first `bytes` bytes of a stream hold.
constexpr std::uint64_t LzwCodesIn(std::uint64_t bytes) {
  std::uint64_t codes = (bytes / kLzwCycleBytes) * kLzwCodesPerCycle;
  std::uint32_t left = static_cast<std::uint32_t>(bytes % kLzwCycleBytes);
  for (std::uint32_t block = 0; left != 0; ++block) {
    const unsigned width = LzwCycleBlockWidth(block);
    if (left < LzwBlockBytes(width)) return codes + left * 8 / width;
    codes += kLzwCodesPerBlock;
    left -= LzwBlockBytes(width);
  }
  return codes;
}

// The most bytes that the first `codes` codes of a stream can yield. Code i
// of a cycle (from 0) is below 256 + i, and the entry it may name was made
// by code i - 1, so its string is at most i + 1 bytes long.
constexpr std::uint64_t LzwLongestOutput(std::uint64_t codes) {
  constexpr std::uint64_t kCycleMost =
      std::uint64_t{kLzwCodesPerCycle} * (kLzwCodesPerCycle + 1) / 2;
  const std::uint64_t left = codes % kLzwCodesPerCycle;
  return (codes / kLzwCodesPerCycle) * kCycleMost + left * (left + 1) / 2;
}

// The fewest codes that can yield `bytes` bytes.
constexpr std::uint64_t LzwFewestCodes(std::uint64_t bytes) {
  std::uint64_t low = 0;
  std::uint64_t high = bytes;  // every code yields at least one byte
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (LzwLongestOutput(middle) >= bytes) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// Code `index` of a block of `width`-bit codes packed least significant bit
// first, for the narrow blocks at a cycle's start (9 and 10 bits), whose
// codes always lie within two bytes.
constexpr unsigned LzwNarrowCode(const std::uint8_t* packed, std::uint64_t index, unsigned width) {
  const std::uint64_t bit = index * width;
  const unsigned pair = packed[bit / 8] | (static_cast<unsigned>(packed[bit / 8 + 1]) << 8);
  return (pair >> (bit % 8)) & ((1u << width) - 1);
}

}  // namespace briskout::archive
