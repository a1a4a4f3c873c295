/*
 * Gives random access to an LZW member by finding out which of its bytes each dictionary cycle
 * yields, then decoding a single cycle on demand. Measuring turns a cycle's code bytes into a
 * length; Build lines those lengths up from the member's start and, after damage, back from its
 * end, while the front does the first half of that piecemeal as lengths arrive. Both give out the
 * same kind of placed cycle, which Find looks up by member offset and the decoder turns into
 * bytes. An index serves lookups after a Build that returned kSuccess.
 */
#include "archive/lzw_cycle_index.h"

#include <algorithm>
#include <limits>

#include "archive/expand.h"
#include "archive/lzw_cycles.h"
#include "archive/lzw_state.h"

namespace briskout::archive {

namespace {

// Reads up to one cycle's code bytes, `limit` at most.
bool ReadCycle(ArchiveBytes& bytes, std::uint64_t offset, std::uint64_t limit, std::uint8_t* to,
               std::uint32_t& got) {
  // A limit below a whole cycle keeps the read inside the member's data; a limit of 0 succeeds
  // with nothing read.
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kLzwCycleBytes, limit));
  got = 0;
  return count == 0 || bytes.ReadAt(offset, to, count, got);
}

}  // namespace

// Touches no member of the class and has its own buffer, so several threads can measure separate
// ranges of cycles at once, each into its own part of `out`.
StatusCode LzwCycleIndex::MeasureCycles(ArchiveBytes& bytes, std::uint64_t dataOffset,
                                        std::uint64_t first, std::size_t count, Measure* out) {
  std::vector<std::uint8_t> codes(kLzwCycleBytes);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t got = 0;
    if (!ReadCycle(bytes, dataOffset + LzwCycleOffset(first + i),
                   std::numeric_limits<std::uint64_t>::max(), codes.data(), got)) {
      return kReadWriteError;
    }
    LzwRun run;
    run.dataBytes = got;
    // With no limit on output, the run's end depends on the codes alone.
    run.outputBytes = std::numeric_limits<std::uint32_t>::max();
    MeasureLzwRun(codes.data(), run);
    out[i] = {got, run.produced, run.end == LzwRunEnd::kUndefinedCode};
  }
  return kSuccess;
}

StatusCode LzwCycleIndex::Build(ArchiveBytes& bytes, std::uint64_t dataOffset,
                                std::uint64_t dataEnd, std::uint32_t size,
                                const MeasureMany& measureMany) {
  size_ = size;
  cycles_.clear();
  unreadable_.clear();
  if (size == 0) return kSuccess;
  std::vector<std::uint8_t> codes(kLzwCycleBytes);

  // The cycles within the member's data, measured all at once.
  std::vector<Measure> measured;
  if (measureMany && dataEnd > dataOffset) {
    // Rounded up so that a partial last cycle counts: 30,000 data bytes give (30,000 + 12,063) /
    // 12,064 = 3 cycles.
    measured.resize((dataEnd - dataOffset + kLzwCycleBytes - 1) / kLzwCycleBytes);
    if (StatusCode status = measureMany(0, measured.size(), measured.data()); status != kSuccess) {
      return status;
    }
  }

  // From the start, as decoding in order goes, until the size is reached,
  // the data ends or a code names no entry. A cycle measured on its own
  // yields what it yields in the stream, up to the member's end.
  std::uint64_t placed = 0;
  std::uint64_t cycle = 0;
  for (;; ++cycle) {
    Measure measure;
    if (cycle < measured.size()) {
      measure = measured[cycle];
    } else if (StatusCode status = MeasureCycles(bytes, dataOffset, cycle, 1, &measure);
               status != kSuccess) {
      return status;
    }
    // The cycle that reaches the member's size may yield more than is left: with size 50,000,
    // 45,000 placed and 9,000 measured, 5,000 are kept.
    const auto produced =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(measure.bytes, size - placed));
    if (produced != 0) {
      cycles_.push_back({dataOffset + LzwCycleOffset(cycle), placed, measure.codeBytes, produced});
    }
    placed += produced;
    // Tested before the undefined code, since a bad code past the member's last byte does no harm.
    if (placed == size) return kSuccess;
    if (measure.undefinedCode) break;
    // A cycle that ends before its last code is the end of the stream.
    if (measure.codeBytes < kLzwCycleBytes) {
      unreadable_.push_back({placed, size});
      return kSuccess;
    }
  }

  // Damage: the cycles after it, back from where the member's data ends,
  // each measured over its own code bytes only, until another damaged one.
  const std::uint64_t damaged = cycle;
  std::vector<Cycle> tail;
  std::uint64_t tailBytes = 0;
  if (dataEnd > dataOffset) {
    // For 30,000 data bytes this starts at cycle 2. Stopping above the damaged cycle also keeps
    // the unsigned counter from passing below 0.
    for (std::uint64_t back = (dataEnd - dataOffset - 1) / kLzwCycleBytes; back > damaged; --back) {
      const std::uint64_t offset = dataOffset + LzwCycleOffset(back);
      std::uint32_t got = 0;
      if (!ReadCycle(bytes, offset, dataEnd - offset, codes.data(), got)) return kReadWriteError;
      const bool last = offset + kLzwCycleBytes >= dataEnd;
      // Only the cycle that touches the data's end may be short; a short one elsewhere would put
      // the starts of those before it in doubt.
      if (got == 0 || (!last && got < kLzwCycleBytes)) break;
      LzwRun run;
      run.dataBytes = got;
      run.outputBytes = std::numeric_limits<std::uint32_t>::max();
      MeasureLzwRun(codes.data(), run);
      if (run.end != LzwRunEnd::kEndOfData) break;
      // The cycles placed back from the end cannot reach into those placed
      // from the start.
      if (tailBytes + run.produced > size - placed) break;
      tailBytes += run.produced;
      // Starts count down from the size: in a member of 100,000 bytes, a last cycle of 8,000
      // starts at 92,000 and one of 20,000 before it at 72,000. If 30,000 were placed from the
      // start, bytes 30,000 to 71,999 are unreadable.
      tail.push_back({offset, size - tailBytes, got, run.produced});
    }
  }
  unreadable_.push_back({placed, size - tailBytes});
  // The tail was gathered last cycle first; reversing it keeps the starts ascending, as the binary
  // search in Find needs.
  cycles_.insert(cycles_.end(), tail.rbegin(), tail.rend());
  return kSuccess;
}

bool LzwCycleIndex::Find(std::uint64_t offset, std::size_t& cycle, MemberSpan& unreadable) const {
  // Finds the first cycle that starts after the offset, so the one before it is the sole
  // candidate. The gap left by damage makes the check against that cycle's end necessary.
  const auto after =
      std::upper_bound(cycles_.begin(), cycles_.end(), offset,
                       [](std::uint64_t at, const Cycle& each) { return at < each.start; });
  if (after != cycles_.begin()) {
    const Cycle& before = *(after - 1);
    if (offset < before.start + before.bytes) {
      cycle = static_cast<std::size_t>(after - 1 - cycles_.begin());
      return true;
    }
  }
  for (const MemberSpan& span : unreadable_) {
    if (offset >= span.from && offset < span.to) {
      unreadable = span;
      return false;
    }
  }
  // Reached for an offset outside the member; the caller still gets a span that holds it and is
  // not empty.
  unreadable = {offset, offset + 1};
  return false;
}

LzwCycleFront::LzwCycleFront(std::uint64_t dataOffset, std::uint32_t size)
    : dataOffset_(dataOffset), size_(size), stopped_(size == 0) {}

void LzwCycleFront::Learn(std::uint64_t number, const LzwCycleIndex::Measure& measure) {
  // A cycle already placed is ignored, and emplace keeps the first measure of one still waiting,
  // so learning a cycle twice is harmless.
  if (stopped_ || number < cycles_.size()) return;
  waiting_.emplace(number, measure);
  // The map is ordered, so its first key is the lowest waiting cycle. If cycles 2, 0 and 1 are
  // learnt in that order, 2 waits, 0 is placed at once, and 1 brings 2 in after it.
  while (!stopped_ && !waiting_.empty() && waiting_.begin()->first == cycles_.size()) {
    const LzwCycleIndex::Measure next = waiting_.begin()->second;
    waiting_.erase(waiting_.begin());
    const auto produced =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(next.bytes, size_ - end_));
    const bool last = end_ + produced == size_;
    // Only a whole cycle that names no missing entry places the next one.
    if (!last && (next.undefinedCode || next.codeBytes < kLzwCycleBytes)) {
      stopped_ = true;
      break;
    }
    cycles_.push_back(
        {dataOffset_ + LzwCycleOffset(cycles_.size()), end_, next.codeBytes, produced});
    end_ += produced;
    stopped_ = last;
  }
  if (stopped_) waiting_.clear();
}

bool LzwCycleFront::Find(std::uint64_t offset, std::size_t& cycle) const {
  // Placed cycles run without gaps from byte 0 to the end, so below it a cycle before `after`
  // exists and holds the offset.
  if (offset >= end_) return false;
  const auto after = std::upper_bound(
      cycles_.begin(), cycles_.end(), offset,
      [](std::uint64_t at, const LzwCycleIndex::Cycle& each) { return at < each.start; });
  cycle = static_cast<std::size_t>(after - 1 - cycles_.begin());
  return true;
}

LzwCycleDecoder::LzwCycleDecoder()
    : lzw_(std::make_unique_for_overwrite<LzwState>()),
      codes_(std::make_unique_for_overwrite<std::uint8_t[]>(kLzwCycleBytes)) {}

// Defined here, where LzwState is complete, because the unique_ptr must be able to delete it.
LzwCycleDecoder::~LzwCycleDecoder() = default;

StatusCode LzwCycleDecoder::Decode(ArchiveBytes& bytes, const LzwCycleIndex::Cycle& cycle,
                                   std::uint8_t* output) {
  std::uint32_t got = 0;
  if (!bytes.ReadAt(cycle.codeOffset, codes_.get(), cycle.codeBytes, got) ||
      got != cycle.codeBytes) {
    return kReadWriteError;
  }
  LzwRun run;
  run.dataBytes = cycle.codeBytes;
  // For the member's last cycle this is the length cut to the size, so decoding stops there and
  // does not overrun `output`.
  run.outputBytes = cycle.bytes;
  DecodeLzwRun(*lzw_, codes_.get(), output, run);
  return run.produced == cycle.bytes ? kSuccess : kReadWriteError;
}

StatusCode LzwCycleDecoder::DecodeUnmeasured(ArchiveBytes& bytes, std::uint64_t dataOffset,
                                             std::uint64_t number, std::uint8_t* output,
                                             std::uint32_t room, LzwCycleIndex::Measure& measure,
                                             bool& fitted) {
  std::uint32_t got = 0;
  if (!ReadCycle(bytes, dataOffset + LzwCycleOffset(number),
                 std::numeric_limits<std::uint64_t>::max(), codes_.get(), got)) {
    return kReadWriteError;
  }
  LzwRun run;
  run.dataBytes = got;
  run.outputBytes = room;
  DecodeLzwRun(*lzw_, codes_.get(), output, run);
  // Filling the room may have been the end of it or not: the lengths say.
  fitted = run.end != LzwRunEnd::kOutputDone;
  if (!fitted) {
    // The measure must give the cycle's whole yield, not the part that had room, so the code bytes
    // still held in `codes_` are measured without a limit and need no second read.
    run.outputBytes = std::numeric_limits<std::uint32_t>::max();
    MeasureLzwRun(codes_.get(), run);
  }
  measure = {got, run.produced, run.end == LzwRunEnd::kUndefinedCode};
  return kSuccess;
}

}  // namespace briskout::archive
