// The decoder: a stored copy in 40,000-byte chunks, or an LZW code stream of
// 9- to 13-bit codes in blocks of 256.
#include "archive/expand.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace briskout::archive {

// The unpacking moves several bytes at once, lowest address first.
static_assert(std::endian::native == std::endian::little,
              "the decoder assumes a little-endian host");

namespace {

// The last write of an LZW entry (there is always at least one byte), then
// the member is finished.
StatusCode FinishLzw(OutputSink& sink, platform::DosDateTime stamp, const std::uint8_t* bytes,
                     std::uint32_t count) {
  if (StatusCode status = sink.Write(bytes, count); status != kSuccess) return status;
  return sink.Finish(stamp);
}

// --- The stored copy. ---

// A stored member this long goes into a file by one copy that the platform
// may make inside the host's kernel, chunk for chunk as seen from outside:
// the bytes need not pass through the work area. Smaller ones gain too
// little for the extra calls.
constexpr std::uint32_t kCopyInKernelBytes = 256 * 1024;

// Each chunk is one read and one write: a failed read or write is
// kReadWriteError; a read that gives nothing, kReadWriteError; a short write
// (a full disk), kDiskFull. The archive may end early: the bytes that did
// arrive are written, but a file shorter than its entry's size is not a
// success.
StatusCode CopyStored(WorkArea& area, WatchedDos& dos, OutputSink& sink) {
  ControlBlock& control = area.control;
  const platform::Handle archive = control.archiveHandle;
  std::uint32_t remaining = control.entry.size;
  if (remaining >= kCopyInKernelBytes && sink.File() != 0) {
    std::uint32_t chunks = 0;
    std::uint32_t got = 0;
    std::uint32_t written = 0;
    if (!dos.Copy(archive, sink.File(), area.storedChunk, kStoredChunkBytes, remaining, chunks, got,
                  written)) {
      return kReadWriteError;
    }
    if (written < got) return kDiskFull;
    // Every chunk moved whole, or the archive ended inside one.
    const std::uint32_t moved = chunks * kStoredChunkBytes;
    if (moved < remaining && got < std::min(remaining - moved, kStoredChunkBytes)) {
      return kReadWriteError;
    }
    return sink.Finish(control.entry.stamp);
  }
  for (;;) {
    const std::uint32_t chunk = std::min(remaining, kStoredChunkBytes);
    const bool lastChunk = remaining <= kStoredChunkBytes;
    remaining -= chunk;
    std::uint32_t got = 0;
    if (!dos.Read(archive, area.storedChunk, chunk, got) || got == 0) return kReadWriteError;
    if (StatusCode status = sink.Write(area.storedChunk, got); status != kSuccess) {
      return status;
    }
    if (got < chunk) return kReadWriteError;
    if (lastChunk) return sink.Finish(control.entry.stamp);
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

// Copies a string of `length` bytes from `from` to `to`, further on in the
// window. The source may run into the destination (a code that names the
// entry still waiting for its suffix repeats the previous string and one
// byte more), so the copy goes forward, and in steps of 16 bytes only when
// each step reads bytes that are already in place. Up to 15 bytes past the
// string are written too; the next string overwrites them.
void CopyString(std::uint8_t* to, const std::uint8_t* from, std::uint32_t length) {
  if (to - from >= static_cast<std::ptrdiff_t>(kCopyStep)) [[likely]] {
    std::uint32_t at = 0;
    do {
      std::memcpy(to + at, from + at, kCopyStep);
      at += kCopyStep;
    } while (at < length);
  } else {
    for (std::uint32_t at = 0; at < length; ++at) to[at] = from[at];
  }
}

// A string no longer in the window is built from the dictionary: along the
// prefix chain from its last byte back to its first, which the literal at
// the chain's end gives.
void WalkChain(const LzwState& state, std::uint8_t* to, std::uint32_t code, std::uint32_t length) {
  std::uint8_t* at = to + length;
  while (--at != to) {
    *at = state.suffix[code];
    code = state.prefix[code];
  }
  *at = static_cast<std::uint8_t>(code);
}

// The window moves on: its last kWindowBytes go back to just after the
// literals, `drop` bytes earlier, and every entry follows them; those whose
// string was in the part dropped are gone from it.
void MoveWindow(LzwState& state, std::uint32_t fill, std::uint32_t drop) {
  std::memmove(state.window + kLiteralBytes, state.window + fill - kWindowBytes, kWindowBytes);
  for (LzwEntry& entry : state.entries) {
    const std::uint32_t position = EntryPosition(entry);
    if (position < kLiteralBytes || position == kGone) continue;
    entry = MakeEntry(position < kLiteralBytes + drop ? kGone : position - drop, EntryLength(entry),
                      EntryFirst(entry));
  }
}

// Where the decoding of an entry stands between calls of DecodeCodes.
struct LzwCursor {
  std::uint32_t nextCode = kFirstFreeCode;
  std::uint32_t fill = kLiteralBytes;       // where the next string goes in the window
  std::uint32_t unwritten = kLiteralBytes;  // where the bytes not yet written begin
  std::uint64_t end = 0;                    // where the entry's size is reached
};

enum class Pause { BlockDone, WriteDue, EntryDone, UndefinedCode };

// Decodes the codes of the block from `at` on, until the block is done, a
// whole string has left kOutputWriteThreshold bytes or more held, or the
// entry's size is reached (then `fill` is where it ends, even inside a
// string). Entry k of the dictionary is defined while k is the next code:
// it takes the code read then as its prefix, and the first byte of the
// following code's string as its suffix; its string is the prefix's string,
// just written, and one byte more. Every string is thus a run of bytes
// already produced, and the window keeps them: each entry notes where its
// string appeared last, and is copied from there.
//
// The cursor's fields are worked on as locals, so that they stay in
// registers throughout.
[[gnu::noinline]] Pause DecodeCodes(LzwState& state, LzwCursor& cursor, std::uint32_t& at,
                                    std::uint32_t count) {
  LzwEntry* const entries = state.entries;
  std::uint8_t* const window = state.window;
  std::uint32_t nextCode = cursor.nextCode;
  std::uint32_t fill = cursor.fill;
  const std::uint64_t end = cursor.end;
  // The one bound that a string's end is held against: the entry's end, or
  // the fill at which a write is due, whichever comes first.
  const std::uint64_t bound =
      std::min<std::uint64_t>(end, cursor.unwritten + kOutputWriteThreshold);
  Pause pause = Pause::BlockDone;
  const std::uint16_t* next = state.codes + at;
  const std::uint16_t* const last = state.codes + count;
  while (next != last) {
    const std::uint32_t code = *next++;
    // A code not yet defined has no meaning; following it could loop.
    if (code >= nextCode) [[unlikely]] {
      pause = Pause::UndefinedCode;
      break;
    }
    const LzwEntry entry = entries[code];
    const std::uint32_t position = EntryPosition(entry);
    const std::uint32_t length = EntryLength(entry);
    const std::uint8_t first = EntryFirst(entry);
    std::uint8_t* const to = window + fill;
    // A string gone from the window (kGone lies beyond any fill) and one
    // that runs into its own copy take the slow way.
    if (std::int64_t{fill} - position >= std::int64_t{kCopyStep}) [[likely]] {
      const std::uint8_t* const from = window + position;
      std::uint32_t step = 0;
      do {
        std::memcpy(to + step, from + step, kCopyStep);
        step += kCopyStep;
      } while (step < length);
    } else if (position == kGone) {
      // Never the entry still waiting for its suffix (the code just below
      // the next code): its string starts where the previous one did, well
      // inside the window.
      WalkChain(state, to, code, length);
    } else {
      CopyString(to, window + position, length);
    }
    // The string now appears here as well, nearer than before; and the
    // entry being defined extends it. The entry before that one ends with
    // this string's first byte (at the start of a cycle the slot written is
    // a literal's, whose suffix is never read).
    entries[code] = MakeEntry(fill, length, first);
    entries[nextCode] = MakeEntry(fill, length + 1, first);
    state.prefix[nextCode] = static_cast<std::uint16_t>(code);
    state.suffix[nextCode - 1] = first;
    // The next code reaches 8,192 only with the last code of a block.
    ++nextCode;

    if (fill + length >= bound) [[unlikely]] {
      if (fill + length >= end) {
        fill = static_cast<std::uint32_t>(end);
        pause = Pause::EntryDone;
        break;
      }
      fill += length;
      pause = Pause::WriteDue;
      break;
    }
    fill += length;
  }
  // After 8,191 the dictionary starts over at 256.
  if (nextCode == kCodeLimit) nextCode = kFirstFreeCode;
  at = static_cast<std::uint32_t>(next - state.codes);
  cursor.nextCode = nextCode;
  cursor.fill = fill;
  return pause;
}

// Where the packed blocks come from: the archive, read forward from its
// position, or code bytes already in memory.
class BlockSource {
 public:
  BlockSource(WatchedDos& dos, platform::Handle archive) : dos_(&dos), archive_(archive) {}
  explicit BlockSource(const std::uint8_t* bytes) : bytes_(bytes) {}

  bool Read(std::uint8_t* to, std::uint32_t count, std::uint32_t& got) {
    if (dos_ != nullptr) return dos_->Read(archive_, to, count, got);
    std::memcpy(to, bytes_, count);
    bytes_ += count;
    got = count;
    return true;
  }

 private:
  WatchedDos* dos_ = nullptr;
  platform::Handle archive_ = 0;
  const std::uint8_t* bytes_ = nullptr;
};

// Fills a buffer that has room for every byte that the run may produce.
class BufferSink : public OutputSink {
 public:
  explicit BufferSink(std::uint8_t* to) : to_(to) {}
  StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    std::memcpy(to_, bytes, count);
    to_ += count;
    return kSuccess;
  }
  StatusCode Finish(platform::DosDateTime) override { return kSuccess; }

 private:
  std::uint8_t* to_;
};

// Decodes codes until `run.outputBytes` bytes have been produced. The window
// holds the bytes not yet written to the sink at its end, and at least
// kWindowBytes of written ones before them. For a whole entry (`stamp` set)
// the stream has no limit but the file, the sink is finished with `stamp` at
// the end, and a stream that stops short is kReadWriteError, with the bytes
// still held dropped. A run stops at its data's end too, and whatever ends
// it, the bytes produced reach the sink, unfinished.
StatusCode DecodeLzw(LzwState& state, BlockSource& source, OutputSink& sink, LzwRun& run,
                     const platform::DosDateTime* stamp) {
  std::uint8_t* const window = state.window;
  // A literal is a string of one byte, found at the window's start.
  for (unsigned c = 0; c < kFirstFreeCode; ++c) {
    window[c] = static_cast<std::uint8_t>(c);
    state.entries[c] = MakeEntry(c, 1, static_cast<std::uint8_t>(c));
  }
  LzwCursor cursor;
  cursor.end = std::uint64_t{cursor.fill} + run.outputBytes;
  std::uint64_t dataLeft = stamp != nullptr ? ~std::uint64_t{0} : run.dataBytes;
  std::uint32_t codesBefore = 0;  // in the blocks before this one
  std::uint32_t written = 0;
  auto end = [&](LzwRunEnd how, std::uint32_t codesInBlock) -> StatusCode {
    const std::uint32_t held = cursor.fill - cursor.unwritten;
    run.end = how;
    run.codes = codesBefore + codesInBlock;
    if (stamp != nullptr) {
      if (how != LzwRunEnd::kOutputDone) return kReadWriteError;
      return FinishLzw(sink, *stamp, window + cursor.unwritten, held);
    }
    run.produced = written + held;
    return held == 0 ? kSuccess : sink.Write(window + cursor.unwritten, held);
  };
  if (run.outputBytes == 0) return end(LzwRunEnd::kOutputDone, 0);

  for (;;) {
    const unsigned width = BlockWidth(cursor.nextCode);
    const std::uint32_t blockBytes = 32 * width;
    std::uint8_t* packed = reinterpret_cast<std::uint8_t*>(state.codes) + 512 - blockBytes;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockBytes, dataLeft));
    if (wanted == 0) return end(LzwRunEnd::kEndOfData, 0);
    std::uint32_t got = 0;
    if (!source.Read(packed, wanted, got)) return kReadWriteError;
    // Also a stream that ends before the entry's size.
    if (got == 0) return end(LzwRunEnd::kEndOfData, 0);
    dataLeft -= got;
    UnpackBlock(width, state.codes);
    // After a short read only the codes whose bits arrived are decoded; the
    // rest of the block is stale.
    const std::uint32_t codes = std::min<std::uint32_t>(kCodesPerBlock, got * 8 / width);
    std::uint32_t at = 0;
    for (;;) {
      const Pause pause = DecodeCodes(state, cursor, at, codes);
      if (pause == Pause::BlockDone) break;
      // `at` has passed the undefined code.
      if (pause == Pause::UndefinedCode) return end(LzwRunEnd::kUndefinedCode, at - 1);
      if (pause == Pause::EntryDone) return end(LzwRunEnd::kOutputDone, at);
      const std::uint32_t held = cursor.fill - cursor.unwritten;
      if (StatusCode status = sink.Write(window + cursor.unwritten, held); status != kSuccess) {
        return status;
      }
      written += held;
      // The window moves on only while nothing is held, by whole writes.
      if (cursor.fill > kLiteralBytes + kHistoryBytes) {
        const std::uint32_t drop = cursor.fill - kWindowBytes - kLiteralBytes;
        MoveWindow(state, cursor.fill, drop);
        cursor.fill -= drop;
        cursor.end -= drop;
      }
      cursor.unwritten = cursor.fill;
    }
    // A short read has met the end of the file (or of a run's data): its
    // codes were the last of the stream. Reading on would take later bytes
    // out of step with the blocks, should the file have grown in the
    // meantime.
    if (got < blockBytes) return end(LzwRunEnd::kEndOfData, codes);
    codesBefore += codes;
  }
}

}  // namespace

namespace {

StatusCode ExpandEntry(WorkArea& area, LzwState& lzw, WatchedDos& dos, OutputSink& sink) {
  // An empty member needs no data at all.
  if (area.control.entry.size == 0) return sink.Finish(area.control.entry.stamp);
  if (area.control.entry.IsLzw()) {
    BlockSource source(dos, area.control.archiveHandle);
    LzwRun whole;
    whole.outputBytes = area.control.entry.size;
    return DecodeLzw(lzw, source, sink, whole, &area.control.entry.stamp);
  }
  return CopyStored(area, dos, sink);
}

}  // namespace

// A member that fails leaves in its file every byte written before the
// failure; should writing bytes held back fail there, that write came first,
// and its failure is the member's (a full disk met before a damaged code is
// kDiskFull).
StatusCode EXPANDENTRY(WorkArea& area, LzwState& lzw, WatchedDos& dos, OutputSink& sink) {
  const StatusCode status = ExpandEntry(area, lzw, dos, sink);
  if (status == kSuccess) return status;
  const StatusCode held = sink.Flush();
  return held != kSuccess ? held : status;
}

StatusCode DecodeLzwRun(WorkArea& area, LzwState& lzw, WatchedDos& dos, OutputSink& sink,
                        LzwRun& run) {
  BlockSource source(dos, area.control.archiveHandle);
  return DecodeLzw(lzw, source, sink, run, nullptr);
}

StatusCode DecodeLzwRun(LzwState& lzw, const std::uint8_t* bytes, OutputSink& sink, LzwRun& run) {
  BlockSource source(bytes);
  return DecodeLzw(lzw, source, sink, run, nullptr);
}

StatusCode DecodeLzwRun(LzwState& lzw, const std::uint8_t* bytes, std::uint8_t* output,
                        LzwRun& run) {
  BufferSink sink(output);
  return DecodeLzwRun(lzw, bytes, sink, run);
}

void MeasureLzwRun(const std::uint8_t* bytes, LzwRun& run) {
  // The unpacking works in place at the top of 512 bytes, as the decoder's.
  struct {
    std::uint16_t codes[kCodesPerBlock];
    std::uint8_t slack[8];
  } block;
  std::uint16_t lengths[kCodeLimit];
  for (unsigned c = 0; c < kFirstFreeCode; ++c) lengths[c] = 1;
  run.produced = 0;
  run.codes = 0;
  run.end = LzwRunEnd::kOutputDone;
  if (run.outputBytes == 0) return;
  std::uint32_t nextCode = kFirstFreeCode;
  std::uint64_t produced = 0;
  std::uint32_t dataLeft = run.dataBytes;
  for (;;) {
    const unsigned width = BlockWidth(nextCode);
    const std::uint32_t wanted = std::min(32 * width, dataLeft);
    if (wanted == 0) {
      run.end = LzwRunEnd::kEndOfData;
      break;
    }
    std::memcpy(reinterpret_cast<std::uint8_t*>(block.codes) + 512 - 32 * width, bytes, wanted);
    bytes += wanted;
    dataLeft -= wanted;
    UnpackBlock(width, block.codes);
    const std::uint32_t count = std::min<std::uint32_t>(kCodesPerBlock, wanted * 8 / width);
    for (std::uint32_t at = 0; at < count; ++at) {
      const std::uint32_t code = block.codes[at];
      if (code >= nextCode) {
        run.end = LzwRunEnd::kUndefinedCode;
        run.produced = static_cast<std::uint32_t>(produced);
        return;
      }
      ++run.codes;
      produced += lengths[code];
      lengths[nextCode] = static_cast<std::uint16_t>(lengths[code] + 1);
      if (++nextCode == kCodeLimit) nextCode = kFirstFreeCode;
      if (produced >= run.outputBytes) {
        run.produced = run.outputBytes;
        return;
      }
    }
    if (wanted < 32 * width) {
      run.end = LzwRunEnd::kEndOfData;
      break;
    }
  }
  run.produced = static_cast<std::uint32_t>(produced);
}

}  // namespace briskout::archive
