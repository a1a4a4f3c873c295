// The decoder: a stored copy in 40,000-byte chunks, or an LZW code stream of
// 9- to 13-bit codes in blocks of 256.
#include "archive/expand.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace briskout::archive {

// The unpacking and the short-string stores move several bytes at once,
// lowest address first.
static_assert(std::endian::native == std::endian::little,
              "the decoder assumes a little-endian host");

namespace {

// Writes `count` bytes of the output: a failed write is -4, a short one
// (a full disk) -9.
StatusCode WriteOutput(WatchedDos& dos, platform::Handle output, const std::uint8_t* bytes,
                       std::uint32_t count) {
  std::uint32_t written = 0;
  if (!dos.Write(output, bytes, count, written)) return kReadWriteError;
  if (written < count) return kDiskFull;
  return kSuccess;
}

// The file is complete: it takes the entry's date and time and is closed.
// Neither outcome is watched; a critical error during them still counts at
// the end of the call.
StatusCode FinishFile(WatchedDos& dos, ControlBlock& control) {
  dos.SetDateTime(control.outputHandle, control.entry.stamp);
  dos.Close(control.outputHandle);
  control.outputHandle = 0;
  return kSuccess;
}

// --- The stored copy. ---

// Each chunk is one read and one write. The archive may end early: the bytes
// that did arrive are written, but a file shorter than its entry's size is
// not a success.
StatusCode CopyStored(WorkArea& area, WatchedDos& dos) {
  ControlBlock& control = area.control;
  std::uint32_t remaining = control.entry.size;
  for (;;) {
    const std::uint32_t chunk = std::min(remaining, kStoredChunkBytes);
    const bool lastChunk = remaining <= kStoredChunkBytes;
    remaining -= chunk;
    std::uint32_t got = 0;
    if (!dos.Read(control.archiveHandle, area.storedChunk, chunk, got) || got == 0) {
      return kReadWriteError;
    }
    if (StatusCode status = WriteOutput(dos, control.outputHandle, area.storedChunk, got);
        status != kSuccess) {
      return status;
    }
    if (got < chunk) return kReadWriteError;
    if (lastChunk) return FinishFile(dos, control);
  }
}

// --- The LZW code stream. ---
//
// A worked example: "ABABABA" is the codes 65, 66, 256, 258, which pack
// (9 bits each, least significant bit first) to the bytes 41 84 00 14 08.
//   65   "A"    defines 256 = 65 + the next string's first byte
//   66   "B"    256 = "AB"; defines 257 = 66 + ...
//   256  "AB"   257 = "BA"; defines 258 = 256 + ...
//   258  "ABA"  the entry still waiting for its suffix: that suffix is its
//               own first byte, "A", so 258 = "ABA"
// The output is A B AB ABA. A code at or above the next code is refused.

// The width of a block comes from the next code at its start: each width
// is just wide enough for the largest code its block can carry.
unsigned BlockWidth(std::uint32_t nextCode) {
  if (nextCode < 0x200) return 9;
  if (nextCode < 0x400) return 10;
  if (nextCode < 0x800) return 11;
  if (nextCode < 0x1000) return 12;
  return 13;
}

// Unpacks the 256 codes of a block of width W, packed least significant bit
// first, in place: the packed bytes lie at the top of the same 512 bytes that
// receive the codes, one group of G codes in G*W/8 bytes at a time. A group's
// codes take at least as many bytes as its packed form, so no group is
// overwritten before it has been read. Shifts and masks are fixed per width.
template <unsigned W>
void UnpackBlock(std::uint16_t* codes) {
  constexpr unsigned kGroupCodes = (W % 2 == 1) ? 8 : (W == 10 ? 4 : 2);
  constexpr unsigned kGroupBytes = kGroupCodes * W / 8;
  constexpr std::uint64_t kMask = (1u << W) - 1;
  const std::uint8_t* packed = reinterpret_cast<const std::uint8_t*>(codes) + 512 - 32 * W;
  for (unsigned group = 0; group < 256 / kGroupCodes; ++group) {
    // A group is at most 13 bytes: two 64-bit words hold it. Bytes read past
    // the group belong to later groups or to the length table, never past it.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, packed + group * kGroupBytes, 8);
    if constexpr (kGroupBytes > 8) std::memcpy(&high, packed + group * kGroupBytes + 8, 8);
    std::uint16_t unpacked[kGroupCodes];
    for (unsigned j = 0; j < kGroupCodes; ++j) {
      const unsigned bit = j * W;
      std::uint64_t value;
      if (bit >= 64) {
        value = high >> (bit - 64);
      } else if (bit + W <= 64) {
        value = low >> bit;
      } else {
        value = (low >> bit) | (high << (64 - bit));
      }
      unpacked[j] = static_cast<std::uint16_t>(value & kMask);
    }
    std::memcpy(codes + group * kGroupCodes, unpacked, sizeof unpacked);
  }
}

void UnpackBlock(unsigned width, std::uint16_t* codes) {
  switch (width) {
    case 9: UnpackBlock<9>(codes); break;
    case 10: UnpackBlock<10>(codes); break;
    case 11: UnpackBlock<11>(codes); break;
    case 12: UnpackBlock<12>(codes); break;
    default: UnpackBlock<13>(codes); break;
  }
}

// Strings of up to this many bytes, most of them, are gathered in a
// register by a walk of fixed length and stored at once: the walk has no
// branch whose outcome depends on the string, so the processor never has
// to guess where one ends.
constexpr std::uint32_t kShortString = 5;

// Decodes codes until the entry's size has been produced. Entry k of the
// dictionary is defined while k is the next code: it takes the code read
// then as its prefix, and the first byte of the following code's string as
// its suffix. Its string is written straight into the output buffer, from
// its last byte back to its first, along the prefix chain; the length table
// says where that last byte goes.
StatusCode DecodeLzw(WorkArea& area, WatchedDos& dos) {
  ControlBlock& control = area.control;
  LzwTables& tables = area.lzw;
  std::uint16_t* const prefix = tables.prefix;
  std::uint8_t* const suffix = tables.suffix;
  std::uint16_t* const length = tables.length;
  std::uint16_t* const block = tables.length;  // the literals' length slots
  std::uint8_t* const output = area.output;

  // The literals are the only entries set up for each entry; every other
  // slot is defined again by the stream before it is used. A literal is its
  // own prefix, so a walk that goes on past the start of a string stays on
  // its first byte.
  for (unsigned c = 0; c < kFirstFreeCode; ++c) {
    suffix[c] = static_cast<std::uint8_t>(c);
    prefix[c] = static_cast<std::uint16_t>(c);
  }
  std::uint32_t nextCode = kFirstFreeCode;
  std::uint32_t remaining = control.entry.size;
  std::uint32_t fill = 0;
  std::uint8_t previousFirst = 0;

  for (;;) {
    const unsigned width = BlockWidth(nextCode);
    const std::uint32_t blockBytes = 32 * width;
    std::uint8_t* packed = reinterpret_cast<std::uint8_t*>(block) + 512 - blockBytes;
    std::uint32_t got = 0;
    if (!dos.Read(control.archiveHandle, packed, blockBytes, got) || got == 0) {
      return kReadWriteError;  // also a stream that ends before the entry's size
    }
    UnpackBlock(width, block);
    // After a short read only the codes whose bits arrived are decoded; the
    // rest of the block is stale.
    const std::uint32_t codes = std::min<std::uint32_t>(kCodesPerBlock, got * 8 / width);
    // A short read has met the end of the file: its codes are the last of
    // the stream. Reading on would take later bytes out of step with the
    // blocks, should the file have grown in the meantime.
    const bool lastBlock = got < blockBytes;

    for (std::uint32_t i = 0; i < codes; ++i) {
      const std::uint32_t code = block[i];
      // A code not yet defined has no meaning; following it could loop.
      if (code >= nextCode) return kReadWriteError;
      prefix[nextCode] = static_cast<std::uint16_t>(code);
      // The literals' length slots hold the code block: a literal's length
      // is 1, chosen without a branch.
      const std::uint32_t literal = code < kFirstFreeCode ? 1u : 0u;
      const std::uint32_t stringLength = literal | (length[code] & (literal - 1));
      length[nextCode] = static_cast<std::uint16_t>(stringLength + 1);
      // The code just below the next code names the entry still waiting for
      // its suffix: the first byte of its own string, which is that of the
      // previous code's string.
      if (code == nextCode - 1 && nextCode > kFirstFreeCode) suffix[code] = previousFirst;

      std::uint8_t* const start = output + fill;
      std::uint32_t walk = code;
      if (stringLength <= kShortString) {
        // The steps past the first byte repeat it; the shift drops them.
        // Eight bytes are stored, lowest first (the unpacking, too, takes
        // the host to be little-endian); those beyond the string lie in the
        // free part of the buffer, and the next string overwrites them.
        std::uint64_t bytes = 0;
        for (unsigned step = 0; step < kShortString; ++step) {
          bytes = (bytes << 8) | suffix[walk];
          walk = prefix[walk];
        }
        bytes >>= 8 * (kShortString - stringLength);
        std::memcpy(start, &bytes, 8);
      } else {
        // Counted by the length, the loop's end does not wait for the
        // loads along the chain.
        std::uint8_t* at = start + stringLength;
        while (--at != start) {
          *at = suffix[walk];
          walk = prefix[walk];
        }
        *at = static_cast<std::uint8_t>(walk);
      }
      const auto first = static_cast<std::uint8_t>(walk);
      if (nextCode > kFirstFreeCode) suffix[nextCode - 1] = first;
      previousFirst = first;

      // The entry ends at the byte that completes its size, even inside a
      // string.
      if (stringLength >= remaining) {
        fill += remaining;
        if (StatusCode status = WriteOutput(dos, control.outputHandle, output, fill);
            status != kSuccess) {
          return status;
        }
        return FinishFile(dos, control);
      }
      remaining -= stringLength;
      fill += stringLength;
      if (fill >= kOutputWriteThreshold) {
        if (StatusCode status = WriteOutput(dos, control.outputHandle, output, fill);
            status != kSuccess) {
          return status;
        }
        fill = 0;
      }
      // After 8,191 the dictionary starts over at 256.
      if (++nextCode == kCodeLimit) nextCode = kFirstFreeCode;
    }
    if (lastBlock) return kReadWriteError;  // the stream ends before the entry's size
  }
}

}  // namespace

StatusCode EXPANDENTRY(WorkArea& area, WatchedDos& dos) {
  // An empty member needs no data at all.
  if (area.control.entry.size == 0) return FinishFile(dos, area.control);
  if (area.control.entry.IsLzw()) return DecodeLzw(area, dos);
  return CopyStored(area, dos);
}

}  // namespace briskout::archive
