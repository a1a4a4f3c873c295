// The decoder: a stored copy in 40,000-byte chunks, or an LZW code stream of
// 9- to 13-bit codes in blocks of 256.
#include "archive/expand.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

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
    const bool copied = dos.Copy(archive, sink.File(), area.storedChunk, kStoredChunkBytes,
                                 remaining, chunks, got, written);
    // The chunks moved whole (the last of them may be short), then what
    // reached the file of the chunk that did not.
    const std::uint32_t moved = chunks * kStoredChunkBytes;
    const std::uint32_t placed = moved >= remaining ? remaining : moved + written;
    if (const StatusCode status = sink.Copied(placed); status != kSuccess) return status;
    if (!copied) return kReadWriteError;
    if (written < got) return kDiskFull;
    // Every chunk moved whole, or the archive ended inside one.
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

// The literals found in their table again, after a cycle that may have
// pointed them into the window.
void RestoreLiterals(LzwState& state) {
  for (unsigned c = 0; c < kFirstFreeCode; ++c) state.where[c] = state.literals + c;
}

// Each run starts with the literals alone: a string of one byte each, found
// in their table.
void StartRun(LzwState& state) {
  for (unsigned c = 0; c < kFirstFreeCode; ++c) {
    state.literals[c] = static_cast<std::uint8_t>(c);
    state.length[c] = 1;
  }
  RestoreLiterals(state);
}

// The last byte of each entry that the current cycle has completed, while
// every one of their strings is still in the window.
void LearnSuffixes(LzwState& state, std::uint32_t nextCode) {
  for (std::uint32_t code = kFirstFreeCode; code + 1 < nextCode; ++code) {
    state.suffix[code] = state.where[code][state.length[code] - 1];
  }
}

// The window moves on: its last kWindowBytes go back to its start, `drop`
// bytes earlier, and every entry whose string lies in it follows them;
// those whose string was in the part dropped are gone from it.
void MoveWindow(LzwState& state, std::uint32_t fill, std::uint32_t drop) {
  std::uint8_t* const window = state.window;
  std::memmove(window, window + fill - kWindowBytes, kWindowBytes);
  const auto low = reinterpret_cast<std::uintptr_t>(window);
  const auto kept = low + drop;
  const auto high = low + fill;
  for (const std::uint8_t*& where : state.where) {
    const auto at = reinterpret_cast<std::uintptr_t>(where);
    // A literal's table, an entry gone already, or one that is stale.
    if (at < low || at >= high) continue;
    where = at < kept ? nullptr : where - drop;
  }
}

// Where the decoding of a run stands between calls of DecodeCodes, by
// offsets into its output.
struct LzwCursor {
  std::uint32_t nextCode = kFirstFreeCode;
  std::uint32_t fill = 0;       // where the next string goes
  std::uint32_t unwritten = 0;  // where the bytes not yet written begin
  std::uint64_t end = 0;        // where the run's size is reached
};

enum class Pause { BlockDone, WriteDue, EntryDone, UndefinedCode };

// Where the strings go.
enum class Output {
  // The caller's buffer, which holds the whole run: nothing is ever gone.
  kBuffer,
  // The window: written to the sink once a whole string leaves
  // kOutputWriteThreshold bytes or more held, and moved on now and then.
  // Every string of the current cycle is still in it.
  kWindow,
  // The same for a cycle whose output outgrows the window, so that its
  // strings may be gone from it: each entry then notes where its string
  // appeared last, and one gone is built from the chain.
  kWindowLosing,
};

// Code `index` of a block of W-bit codes, packed least significant bit
// first: the four bytes from the one that holds its first bit hold all of
// it. The last code's four bytes reach kPackedSlack bytes past the block.
constexpr std::uint32_t kPackedSlack = 2;
static_assert(sizeof(LzwState::block) == 32 * 13 + kPackedSlack);
std::uint32_t CodeAt(const std::uint8_t* packed, std::uint32_t index, unsigned width) {
  const std::uint32_t bit = index * width;
  std::uint32_t word;
  std::memcpy(&word, packed + (bit >> 3), sizeof word);
  return (word >> (bit & 7)) & ((1u << width) - 1);
}
template <unsigned W>
std::uint32_t CodeAt(const std::uint8_t* packed, std::uint32_t index) {
  return CodeAt(packed, index, W);
}

// Decodes the codes of the block from `at` on, until the block is done, a
// write is due, or the run's size is reached (then `fill` is where it ends,
// even inside a string). Entry k of the dictionary is defined while k is
// the next code: it takes the code read then as its prefix, and the first
// byte of the following code's string as its suffix; its string is the
// prefix's string, just produced, and one byte more. Every string is thus a
// run of bytes already produced: each entry points at where its string lies
// in the output, and is copied from there, straight to where it goes.
//
// The cursor's fields are worked on as locals, so that they stay in
// registers throughout.
template <Output kTo, unsigned W>
[[gnu::noinline]] Pause DecodeCodes(LzwState& state, LzwCursor& cursor, std::uint8_t* const out,
                                    const std::uint8_t* const packed, std::uint32_t& at,
                                    std::uint32_t count) {
  constexpr bool kWindowed = kTo != Output::kBuffer;
  constexpr bool kLosing = kTo == Output::kWindowLosing;
  const std::uint8_t** const where = state.where;
  std::uint16_t* const lengths = state.length;
  std::uint32_t nextCode = cursor.nextCode;
  std::uint8_t* to = out + cursor.fill;
  const std::uint64_t end = cursor.end;
  // The one bound that a string's end is held against. In the window: the
  // run's end, or the fill at which a write is due, whichever comes first.
  // In a buffer: the fill from which the copy steps might pass the run's
  // end, and the strings are copied exactly.
  const std::uint8_t* const stop =
      out + (kWindowed ? std::min<std::uint64_t>(end, cursor.unwritten + kOutputWriteThreshold)
                       : (end > kCopyStep ? end - kCopyStep : 0));
  Pause pause = Pause::BlockDone;
  // Decodes one code; false once the decoding pauses.
  const auto decode = [&](const std::uint32_t code) __attribute__((always_inline))->bool {
    // A code not yet defined has no meaning; following it could loop.
    if (code >= nextCode) [[unlikely]] {
      pause = Pause::UndefinedCode;
      return false;
    }
    const std::uint8_t* const from = where[code];
    const std::uint32_t length = lengths[code];
    const bool atBound = to + length >= stop;
    if (kLosing && from == nullptr) [[unlikely]] {
      // Never the entry still waiting for its suffix (the code just below
      // the next code): its string starts where the previous one did.
      WalkChain(state, to, code, length);
    } else if (!kWindowed && atBound) [[unlikely]] {
      // Byte by byte, forward, so that the entry still waiting for its
      // suffix reads that suffix once it is there.
      const auto exact = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(length, end - static_cast<std::uint64_t>(to - out)));
      for (std::uint32_t i = 0; i < exact; ++i) to[i] = from[i];
    } else {
      // Up to 15 bytes past the string are written too; the next string
      // overwrites them. Each step is read whole before it is written, as a
      // string may lie less than a step before its copy.
      std::uint32_t step = 0;
      do {
        std::uint8_t piece[kCopyStep];
        std::memcpy(piece, from + step, kCopyStep);
        std::memcpy(to + step, piece, kCopyStep);
        step += kCopyStep;
      } while (step < length);
      // The entry still waiting for its suffix (the code just below the next
      // code) is the previous string and its own first byte; a string
      // shorter than a step read that byte before it was there.
      if (code + 1 == nextCode) [[unlikely]]
        to[length - 1] = to[0];
    }
    // The chain learns the entry being defined, should its cycle outgrow
    // the window.
    if constexpr (kWindowed) state.prefix[nextCode] = static_cast<std::uint16_t>(code);
    if constexpr (kLosing) {
      // The string now appears here as well, nearer than before. The entry
      // before the one being defined ends with this string's first byte (at
      // the start of a cycle the slot written is a literal's, whose suffix
      // is never read).
      where[code] = to;
      state.suffix[nextCode - 1] = to[0];
    }
    // The entry being defined extends this string.
    where[nextCode] = to;
    lengths[nextCode] = static_cast<std::uint16_t>(length + 1);
    // The next code reaches 8,192 only with the last code of a block.
    ++nextCode;

    if (atBound) [[unlikely]] {
      if (static_cast<std::uint64_t>(to - out) + length >= end) {
        to = out + end;
        pause = Pause::EntryDone;
        return false;
      }
      to += length;
      if constexpr (kWindowed) {
        pause = Pause::WriteDue;
        return false;
      }
      return true;
    }
    to += length;
    return true;
  };
  std::uint32_t index = at;
  // One code at a time up to a group of eight, then eight at a time: the
  // eight codes of a group take W bytes, so where each lies in them is fixed.
  while (index != count && (index % 8 != 0 || count - index < 8)) {
    if (!decode(CodeAt<W>(packed, index++))) goto paused;
  }
  while (count - index >= 8) {
    const std::uint8_t* const group = packed + index / 8 * W;
    const bool going = [&]<unsigned... kCode>(std::integer_sequence<unsigned, kCode...>) {
      return ((++index, decode(CodeAt<W>(group, kCode))) && ...);
    }
    (std::make_integer_sequence<unsigned, 8>{});
    if (!going) goto paused;
  }
  while (index != count) {
    if (!decode(CodeAt<W>(packed, index++))) break;
  }
paused:
  // After 8,191 the dictionary starts over at 256.
  if (nextCode == kCodeLimit) nextCode = kFirstFreeCode;
  at = index;
  cursor.nextCode = nextCode;
  cursor.fill = static_cast<std::uint32_t>(to - out);
  return pause;
}

template <Output kTo>
Pause DecodeCodes(unsigned width, LzwState& state, LzwCursor& cursor, std::uint8_t* out,
                  const std::uint8_t* packed, std::uint32_t& at, std::uint32_t count) {
  switch (width) {
    case 9: return DecodeCodes<kTo, 9>(state, cursor, out, packed, at, count);
    case 10: return DecodeCodes<kTo, 10>(state, cursor, out, packed, at, count);
    case 11: return DecodeCodes<kTo, 11>(state, cursor, out, packed, at, count);
    case 12: return DecodeCodes<kTo, 12>(state, cursor, out, packed, at, count);
    default: return DecodeCodes<kTo, 13>(state, cursor, out, packed, at, count);
  }
}

// Where the packed blocks come from: the archive, read forward from its
// position, or code bytes already in memory. A block is decoded where it
// lies when the bytes that its last code's read reaches are there too;
// otherwise from the state's copy of it.
class BlockSource {
 public:
  BlockSource(WatchedDos& dos, platform::Handle archive) : dos_(&dos), archive_(archive) {}
  BlockSource(const std::uint8_t* bytes, std::uint32_t size) : bytes_(bytes), left_(size) {}

  // The block of `count` bytes (`got` of them there), or nullptr when
  // reading failed.
  const std::uint8_t* Read(std::uint8_t* block, std::uint32_t count, std::uint32_t& got) {
    if (dos_ != nullptr) return dos_->Read(archive_, block, count, got) ? block : nullptr;
    got = std::min(count, left_);
    const std::uint8_t* at = bytes_;
    if (left_ < got + kPackedSlack) {
      at = static_cast<const std::uint8_t*>(std::memcpy(block, at, got));
    }
    bytes_ += got;
    left_ -= got;
    return at;
  }

 private:
  WatchedDos* dos_ = nullptr;
  platform::Handle archive_ = 0;
  const std::uint8_t* bytes_ = nullptr;
  std::uint32_t left_ = 0;
};

// Decodes codes until `run.outputBytes` bytes have been produced: into the
// window, whose bytes go to `sink`, or into the buffer `out`. The window
// holds the bytes not yet written at its end, and at least kWindowBytes of
// written ones before them. For a whole entry (`stamp` set) the stream has
// no limit but the file, the sink is finished with `stamp` at the end, and
// a stream that stops short is kReadWriteError, with the bytes still held
// dropped. A run stops at its data's end too, and whatever ends it, the
// bytes produced reach the sink, unfinished, or are in the buffer.
template <Output kTo>
StatusCode DecodeLzw(LzwState& state, BlockSource& source, OutputSink* sink, std::uint8_t* out,
                     LzwRun& run, const platform::DosDateTime* stamp) {
  constexpr bool kWindowed = kTo != Output::kBuffer;
  // Where the current cycle's output starts in the window, and whether it
  // has outgrown the window (never so in a buffer).
  std::uint32_t cycleStart = 0;
  bool losing = false;
  if constexpr (kWindowed) out = state.window;
  StartRun(state);
  LzwCursor cursor;
  cursor.end = run.outputBytes;
  std::uint64_t dataLeft = stamp != nullptr ? ~std::uint64_t{0} : run.dataBytes;
  std::uint32_t codesBefore = 0;  // in the blocks before this one
  std::uint32_t written = 0;
  auto end = [&](LzwRunEnd how, std::uint32_t codesInBlock) -> StatusCode {
    run.end = how;
    run.codes = codesBefore + codesInBlock;
    if constexpr (!kWindowed) {
      run.produced = cursor.fill;
      return kSuccess;
    }
    const std::uint32_t held = cursor.fill - cursor.unwritten;
    if (stamp != nullptr) {
      if (how != LzwRunEnd::kOutputDone) return kReadWriteError;
      return FinishLzw(*sink, *stamp, out + cursor.unwritten, held);
    }
    run.produced = written + held;
    return held == 0 ? kSuccess : sink->Write(out + cursor.unwritten, held);
  };
  if (run.outputBytes == 0) return end(LzwRunEnd::kOutputDone, 0);

  for (;;) {
    const unsigned width = BlockWidth(cursor.nextCode);
    const std::uint32_t blockBytes = 32 * width;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockBytes, dataLeft));
    if (wanted == 0) return end(LzwRunEnd::kEndOfData, 0);
    std::uint32_t got = 0;
    const std::uint8_t* const packed = source.Read(state.block, wanted, got);
    if (packed == nullptr) return kReadWriteError;
    // Also a stream that ends before the entry's size.
    if (got == 0) return end(LzwRunEnd::kEndOfData, 0);
    dataLeft -= got;
    // After a short read only the codes whose bits arrived are decoded; the
    // rest of the block is stale.
    const std::uint32_t codes = std::min<std::uint32_t>(kCodesPerBlock, got * 8 / width);
    std::uint32_t at = 0;
    for (;;) {
      Pause pause;
      if constexpr (kWindowed) {
        pause = losing ? DecodeCodes<Output::kWindowLosing>(width, state, cursor, out, packed, at,
                                                            codes)
                       : DecodeCodes<Output::kWindow>(width, state, cursor, out, packed, at, codes);
      } else {
        pause = DecodeCodes<Output::kBuffer>(width, state, cursor, out, packed, at, codes);
      }
      if (pause == Pause::BlockDone) {
        // A cycle starts: every string it names is its own.
        if (cursor.nextCode == kFirstFreeCode) {
          cycleStart = cursor.fill;
          if (losing) RestoreLiterals(state);
          losing = false;
        }
        break;
      }
      // `at` has passed the undefined code.
      if (pause == Pause::UndefinedCode) return end(LzwRunEnd::kUndefinedCode, at - 1);
      if (pause == Pause::EntryDone) return end(LzwRunEnd::kOutputDone, at);
      // A write is due (only ever in the window).
      if constexpr (kWindowed) {
        const std::uint32_t held = cursor.fill - cursor.unwritten;
        if (StatusCode status = sink->Write(out + cursor.unwritten, held); status != kSuccess) {
          return status;
        }
        written += held;
        // The window moves on only while nothing is held, by whole writes.
        if (cursor.fill > kHistoryBytes) {
          const std::uint32_t drop = cursor.fill - kWindowBytes;
          if (!losing && drop > cycleStart) {
            // The cycle has outgrown the window: from here on its strings may
            // be gone, and built from the chain.
            LearnSuffixes(state, cursor.nextCode);
            losing = true;
          }
          MoveWindow(state, cursor.fill, drop);
          cursor.fill -= drop;
          cursor.end -= drop;
          cycleStart = drop > cycleStart ? 0 : cycleStart - drop;
        }
        cursor.unwritten = cursor.fill;
      }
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

StatusCode ExpandEntry(ExpansionMemory& memory, WatchedDos& dos, OutputSink& sink) {
  WorkArea& area = memory.Area();
  // An empty member needs no data at all.
  if (area.control.entry.size == 0) return sink.Finish(area.control.entry.stamp);
  if (area.control.entry.IsLzw()) {
    BlockSource source(dos, area.control.archiveHandle);
    LzwRun whole;
    whole.outputBytes = area.control.entry.size;
    return DecodeLzw<Output::kWindow>(memory.Lzw(), source, &sink, nullptr, whole,
                                      &area.control.entry.stamp);
  }
  return CopyStored(area, dos, sink);
}

}  // namespace

// A member that fails leaves in its file every byte written before the
// failure; should writing bytes held back fail there, that write came first,
// and its failure is the member's (a full disk met before a damaged code is
// kDiskFull).
StatusCode EXPANDENTRY(ExpansionMemory& memory, WatchedDos& dos, OutputSink& sink) {
  const StatusCode status = ExpandEntry(memory, dos, sink);
  if (status == kSuccess) return status;
  const StatusCode held = sink.Flush();
  return held != kSuccess ? held : status;
}

StatusCode DecodeLzwRun(WorkArea& area, LzwState& lzw, WatchedDos& dos, OutputSink& sink,
                        LzwRun& run) {
  BlockSource source(dos, area.control.archiveHandle);
  return DecodeLzw<Output::kWindow>(lzw, source, &sink, nullptr, run, nullptr);
}

StatusCode DecodeLzwRun(LzwState& lzw, const std::uint8_t* bytes, OutputSink& sink, LzwRun& run) {
  BlockSource source(bytes, run.dataBytes);
  return DecodeLzw<Output::kWindow>(lzw, source, &sink, nullptr, run, nullptr);
}

StatusCode DecodeLzwRun(LzwState& lzw, const std::uint8_t* bytes, std::uint8_t* output,
                        LzwRun& run) {
  BlockSource source(bytes, run.dataBytes);
  return DecodeLzw<Output::kBuffer>(lzw, source, nullptr, output, run, nullptr);
}

void MeasureLzwRun(const std::uint8_t* bytes, LzwRun& run) {
  // A block with room for the reach of its last code, as the decoder's.
  std::uint8_t block[sizeof(LzwState::block)] = {};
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
    std::memcpy(block, bytes, wanted);
    bytes += wanted;
    dataLeft -= wanted;
    const std::uint32_t count = std::min<std::uint32_t>(kCodesPerBlock, wanted * 8 / width);
    for (std::uint32_t at = 0; at < count; ++at) {
      const std::uint32_t code = CodeAt(block, at, width);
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
