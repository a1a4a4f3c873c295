// Random access into an LZW member. The dictionary starts over at every
// cycle of 7,936 codes, and cycle k's codes start at data offset k * 12,064,
// so any byte of a member can be had by decoding the one cycle that yields
// it: all that is needed is how many bytes each cycle yields. The index
// learns that from one pass over the code stream that follows only the
// strings' lengths; decoding a cycle then reads its code bytes alone.
//
// Damage: a cycle with a code that names no entry yet yields its bytes up
// to that code, and what it should have yielded after is unknown; so the
// cycles before the first damaged one are placed from the member's start,
// those after the last damaged one back from the member's end (where its
// data ends, at the next entry or the end of the file), and what lies
// between cannot be read. A stream that ends before the member's size
// leaves the rest of the member unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "archive/status.h"

namespace briskout::archive {

struct LzwState;

// An archive's bytes at any offset, for several threads at once.
class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  // Reads up to `count` bytes from `offset` into `bytes`; `got` falls short
  // only at the end of the file. False when the read fails.
  virtual bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::uint32_t count,
                      std::uint32_t& got) = 0;
};

// A part of a member, from byte `from` up to `to` (not included).
struct MemberSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

class LzwCycleIndex {
 public:
  // One cycle's readable bytes: where its codes start in the archive and how
  // many code bytes it was measured over, where its bytes start in the
  // member and how many.
  struct Cycle {
    std::uint64_t codeOffset = 0;
    std::uint64_t start = 0;
    std::uint32_t codeBytes = 0;
    std::uint32_t bytes = 0;
  };

  // What one cycle yields on its own: the code bytes it was measured over
  // (a whole cycle's, or fewer at the end of the file), the bytes it yields
  // up to its end or to a code that names no entry, and whether it met one.
  struct Measure {
    std::uint32_t codeBytes = 0;
    std::uint32_t bytes = 0;
    bool undefinedCode = false;
  };
  // Measures cycles `first` to `first + count - 1` of the code stream that
  // starts at archive offset `dataOffset`, each on its own, into `out`.
  // kSuccess, or kReadWriteError when a read fails.
  static StatusCode MeasureCycles(ArchiveBytes& bytes, std::uint64_t dataOffset,
                                  std::uint64_t first, std::size_t count, Measure* out);
  // Measures like MeasureCycles, on as many threads as it likes.
  using MeasureMany =
      std::function<StatusCode(std::uint64_t first, std::size_t count, Measure* out)>;

  // Measures the code stream of a member of `size` bytes whose data starts
  // at archive offset `dataOffset` and ends at `dataEnd`: the cycles that
  // lie before `dataEnd` through `measureMany` when there is one, the rest
  // one at a time. Like decoding in order, the reads go on past `dataEnd`
  // to the end of the file if the member's size asks for it. kSuccess, or
  // kReadWriteError when a read fails.
  StatusCode Build(ArchiveBytes& bytes, std::uint64_t dataOffset, std::uint64_t dataEnd,
                   std::uint32_t size, const MeasureMany& measureMany = {});

  std::uint32_t Size() const { return size_; }
  const std::vector<Cycle>& Cycles() const { return cycles_; }
  // The parts of the member that cannot be read, in order.
  const std::vector<MemberSpan>& Unreadable() const { return unreadable_; }

  // The cycle that yields member byte `offset` (below Size()); or, when that
  // byte cannot be read, false and the unreadable part that holds it.
  bool Find(std::uint64_t offset, std::size_t& cycle, MemberSpan& unreadable) const;

 private:
  std::uint32_t size_ = 0;
  std::vector<Cycle> cycles_;
  std::vector<MemberSpan> unreadable_;
};

// The first cycles of a member placed as what they yield becomes known, in
// any order (from MeasureCycles, or from decoding them unmeasured), so that
// a member read from its start is served before its whole code stream has
// been measured. A cycle is placed once every cycle before it is, where
// Build places it. The front stops at the cycle that reaches the member's
// size, and before one that Build would not place from the start alone (a
// code that names no entry, codes that end before the cycle does): what
// follows is the full index's.
class LzwCycleFront {
 public:
  LzwCycleFront(std::uint64_t dataOffset, std::uint32_t size);

  // What cycle `number` of the code stream yields.
  void Learn(std::uint64_t number, const LzwCycleIndex::Measure& measure);

  // The cycles placed: cycle k of the code stream is Cycles()[k], and they
  // cover member bytes 0 to End() - 1.
  const std::vector<LzwCycleIndex::Cycle>& Cycles() const { return cycles_; }
  std::uint64_t End() const { return end_; }
  // Whether it goes no further: the member's end is reached, or a cycle
  // that only the full index can place.
  bool Stopped() const { return stopped_; }
  // The placed cycle that yields member byte `offset`; false when none does.
  bool Find(std::uint64_t offset, std::size_t& cycle) const;

 private:
  std::uint64_t dataOffset_;
  std::uint32_t size_;
  std::uint64_t end_ = 0;
  bool stopped_;
  std::vector<LzwCycleIndex::Cycle> cycles_;
  std::map<std::uint64_t, LzwCycleIndex::Measure> waiting_;  // known, not yet placed
};

// Decodes single cycles; one for each thread that decodes.
class LzwCycleDecoder {
 public:
  // Throws std::bad_alloc when its memory cannot be had.
  LzwCycleDecoder();
  ~LzwCycleDecoder();
  LzwCycleDecoder(const LzwCycleDecoder&) = delete;
  LzwCycleDecoder& operator=(const LzwCycleDecoder&) = delete;

  // Decodes `cycle` into `output`, which has room for its bytes. kSuccess;
  // kReadWriteError when its code bytes cannot be read, or no longer yield
  // what they yielded when the index was built.
  StatusCode Decode(ArchiveBytes& bytes, const LzwCycleIndex::Cycle& cycle, std::uint8_t* output);

  // Decodes cycle `number` of the code stream that starts at archive offset
  // `dataOffset` without knowing beforehand what it yields, into `output`,
  // which has room for `room` bytes, and says in `measure` what it yields,
  // as MeasureCycles would. `fitted` is false when it yields more than
  // `room`: nothing of use is in `output` then, and the cycle, measured,
  // can be decoded with Decode. kSuccess, or kReadWriteError when its code
  // bytes cannot be read.
  StatusCode DecodeUnmeasured(ArchiveBytes& bytes, std::uint64_t dataOffset, std::uint64_t number,
                              std::uint8_t* output, std::uint32_t room,
                              LzwCycleIndex::Measure& measure, bool& fitted);

 private:
  std::unique_ptr<LzwState> lzw_;
  std::unique_ptr<std::uint8_t[]> codes_;
};

}  // namespace briskout::archive
