// Random access into an LZW member: the index of what each cycle yields,
// built from the strings' lengths alone, and single cycles decoded from it,
// against the member's bytes; damage and a stream cut short leave exactly
// their part of the member unreadable.
#include "archive/lzw_cycle_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/lzw_cycles.h"
#include "tests/support/lzw_strings.h"
#include "tests/support/sample_data.h"
#include "writer/lzw_encoder.h"

namespace briskout {
namespace {

using archive::kLzwCodesPerCycle;
using archive::LzwCycleIndex;
using archive::MemberSpan;

// An archive in memory: `prefix` bytes of something else, then the stream.
class MemoryBytes : public archive::ArchiveBytes {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  // Running off the end is no failure: the read succeeds with a short or zero `got`, and false
  // comes back just when fail_ is set. The offset is tested before the subtraction, which would
  // wrap around for an offset past the end.
  bool ReadAt(std::uint64_t offset, std::uint8_t* to, std::uint32_t count,
              std::uint32_t& got) override {
    got = 0;
    if (fail_) return false;
    if (offset >= bytes_.size()) return true;
    got = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
    std::memcpy(to, bytes_.data() + offset, got);
    return true;
  }
  // Open to the tests, which cut, change or fail the archive between two calls on the same object.
  std::string bytes_;
  bool fail_ = false;
};

// Where each cycle's bytes start in the member, and where it ends.
std::vector<std::uint64_t> CycleStarts(const std::vector<std::uint16_t>& codes) {
  // The result has one entry more than there are cycles: for two and a half cycles of codes it
  // holds 0, the ends of the first and second, and the total. The last cycle is therefore number
  // size() - 2. When the codes end exactly with a cycle, the single condition still pushes that
  // end once.
  const std::vector<std::uint32_t> lengths = testing::LzwStringLengths(codes);
  std::vector<std::uint64_t> starts = {0};
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    at += lengths[i];
    if ((i + 1) % kLzwCodesPerCycle == 0 || i + 1 == lengths.size()) starts.push_back(at);
  }
  return starts;
}

// Every readable cycle decodes to the member's bytes at its place.
void ExpectCyclesMatch(archive::ArchiveBytes& bytes, const LzwCycleIndex& index,
                       const std::string& member) {
  // One decoder serves all the cycles, so anything left over from one would show in the next. A
  // failed ASSERT leaves just this function; the calling test goes on.
  archive::LzwCycleDecoder decoder;
  for (const LzwCycleIndex::Cycle& cycle : index.Cycles()) {
    std::vector<std::uint8_t> out(cycle.bytes);
    ASSERT_EQ(decoder.Decode(bytes, cycle, out.data()), archive::kSuccess);
    // Has to come before substr, which throws when the start lies past the member's end.
    ASSERT_LE(cycle.start + cycle.bytes, member.size());
    ASSERT_EQ(std::string(out.begin(), out.end()), member.substr(cycle.start, cycle.bytes))
        << "the cycle at member byte " << cycle.start;
  }
}

// The cycles of `some` are the first of `all`, placed alike.
void ExpectSameCycles(const std::vector<LzwCycleIndex::Cycle>& some,
                      const std::vector<LzwCycleIndex::Cycle>& all) {
  // Stops at the shorter of the two lists without complaint, so the callers compare the sizes
  // themselves.
  for (std::size_t i = 0; i < some.size() && i < all.size(); ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i));
    EXPECT_EQ(some[i].codeOffset, all[i].codeOffset);
    EXPECT_EQ(some[i].start, all[i].start);
    EXPECT_EQ(some[i].codeBytes, all[i].codeBytes);
    EXPECT_EQ(some[i].bytes, all[i].bytes);
  }
}

// Not zero, so that taking an offset in the stream for an offset in the archive reads the wrong
// bytes and fails.
constexpr std::uint64_t kDataOffset = 40;

TEST(LzwCycleIndex, PlacesEveryCycleAndLeavesOnlyTheDamageUnreadable) {
  // Words repeat and random bytes hardly do, so the strings differ in length and the cycles in
  // what they yield: a cycle's place has to be summed up, not multiplied out.
  const std::string text = testing::WordText(600'000, 3) + testing::RandomBytes(30'000, 4);
  const std::vector<std::uint16_t> codes = writer::LzwCodes(text);
  const std::vector<std::uint64_t> starts = CycleStarts(codes);
  // At least five cycles, so that with cycles 1 and 3 damaged there is a clean one between them
  // and another behind, from starts[4] on.
  ASSERT_GE(starts.size(), 6u);
  const auto size = static_cast<std::uint32_t>(text.size());
  // A code that names no entry: 300 codes into a cycle the next code is 556.
  auto damage = [&](std::vector<std::uint16_t> damaged, std::vector<std::size_t> cycles) {
    // `damaged` is a copy, so the good codes stay for the other cases. 4000 lies well above 556,
    // the next code to be defined. The cycle must hold more than 300 codes, the last one included,
    // since the index is not checked.
    for (std::size_t cycle : cycles) damaged[cycle * kLzwCodesPerCycle + 300] = 4'000;
    return damaged;
  };
  // The member's bytes before code 300 of cycle k.
  auto before300 = [&](std::size_t cycle) {
    // Strings ahead of the bad code still decode, so an unreadable part begins here and not at the
    // start of its cycle.
    const std::vector<std::uint32_t> lengths = testing::LzwStringLengths(codes);
    std::uint64_t at = starts[cycle];
    for (std::size_t i = 0; i < 300; ++i) at += lengths[cycle * kLzwCodesPerCycle + i];
    return at;
  };
  const std::string stream = writer::PackLzwCodes(codes);
  struct Case {
    const char* what;
    std::string stream;
    std::string after;  // the bytes of the archive after the member's data
    std::vector<MemberSpan> unreadable;
    std::uint64_t frontEnd;  // where the cycles placed from the start alone end
  };
  // Behind a single damaged cycle the others keep their places, counted back from the member's
  // size. With cycles 1 and 3 damaged, clean cycle 2 can be reached from neither side, so one part
  // runs from inside cycle 1 to starts[4]. A cut stream offers no end to count back from, and the
  // rest is lost. frontEnd is stricter than the index: it stops where the damaged or cut cycle
  // starts, leaving out even the strings before the damage.
  const std::vector<Case> cases = {
      {"a whole stream", stream, std::string(30, 'x'), {}, size},
      {"a whole stream at the end of the file", stream, "", {}, size},
      {"one damaged cycle",
       writer::PackLzwCodes(damage(codes, {1})),
       std::string(30, 'x'),
       {{before300(1), starts[2]}},
       starts[1]},
      {"the first cycle damaged",
       writer::PackLzwCodes(damage(codes, {0})),
       "",
       {{before300(0), starts[1]}},
       0},
      {"two damaged cycles, a clean one between",
       writer::PackLzwCodes(damage(codes, {1, 3})),
       "",
       {{before300(1), starts[4]}},
       starts[1]},
      {"the last cycle damaged",
       writer::PackLzwCodes(damage(codes, {starts.size() - 2})),
       "",
       {{before300(starts.size() - 2), size}},
       starts[starts.size() - 2]},
      {"a stream cut short inside a cycle",
       stream.substr(0, archive::kLzwCycleBytes * 2 + 500),
       "",
       {{CycleStarts(std::vector<std::uint16_t>(
                         codes.begin(), codes.begin() + 2 * kLzwCodesPerCycle +
                                            static_cast<std::ptrdiff_t>(archive::LzwCodesIn(500))))
             .back(),
         size}},
       starts[2]},
      {"a stream cut short at a cycle's end",
       stream.substr(0, archive::kLzwCycleBytes * 3),
       "",
       {{starts[3], size}},
       starts[3]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBytes bytes(std::string(kDataOffset, 'h') + c.stream + c.after);
    LzwCycleIndex index;
    // The end passed here is that of the stream, so the bytes of `after` do not belong to the
    // member's data.
    ASSERT_EQ(index.Build(bytes, kDataOffset, kDataOffset + c.stream.size(), size),
              archive::kSuccess);
    ASSERT_EQ(index.Unreadable().size(), c.unreadable.size());
    for (std::size_t i = 0; i < c.unreadable.size(); ++i) {
      EXPECT_EQ(index.Unreadable()[i].from, c.unreadable[i].from);
      EXPECT_EQ(index.Unreadable()[i].to, c.unreadable[i].to);
    }
    ExpectCyclesMatch(bytes, index, text);
    // Measured in pieces, as on several threads: the same index.
    LzwCycleIndex pieces;
    ASSERT_EQ(
        pieces.Build(bytes, kDataOffset, kDataOffset + c.stream.size(), size,
                     [&](std::uint64_t first, std::size_t count, LzwCycleIndex::Measure* out) {
                       // An odd count leaves the larger half to the second call: 5 cycles split
                       // into 2 and 3, the second writing from out + 2. A count of 1 makes the
                       // first call measure nothing.
                       const std::size_t half = count / 2;
                       const auto status =
                           LzwCycleIndex::MeasureCycles(bytes, kDataOffset, first, half, out);
                       if (status != archive::kSuccess) return status;
                       return LzwCycleIndex::MeasureCycles(bytes, kDataOffset, first + half,
                                                           count - half, out + half);
                     }),
        archive::kSuccess);
    ASSERT_EQ(pieces.Cycles().size(), index.Cycles().size());
    ExpectSameCycles(pieces.Cycles(), index.Cycles());
    ASSERT_EQ(pieces.Unreadable().size(), index.Unreadable().size());
    for (std::size_t i = 0; i < index.Unreadable().size(); ++i) {
      EXPECT_EQ(pieces.Unreadable()[i].from, index.Unreadable()[i].from);
      EXPECT_EQ(pieces.Unreadable()[i].to, index.Unreadable()[i].to);
    }
    // Each cycle decoded without its measure: what measuring says, and the
    // bytes of the cycle the index places, whether they fit the room or not.
    const std::size_t numbers =
        (c.stream.size() + archive::kLzwCycleBytes - 1) / archive::kLzwCycleBytes;
    // One slot more than the stream has cycles, so a cycle starting at or past the end of the data
    // is measured too and must not count as a read error.
    std::vector<LzwCycleIndex::Measure> measures(numbers + 1);
    ASSERT_EQ(LzwCycleIndex::MeasureCycles(bytes, kDataOffset, 0, measures.size(), measures.data()),
              archive::kSuccess);
    archive::LzwCycleDecoder decoder;
    for (std::size_t number = 0; number < measures.size(); ++number) {
      // Stays null for a cycle that the index could not place; its measure is still compared
      // below, but not its bytes.
      const LzwCycleIndex::Cycle* placed = nullptr;
      for (const LzwCycleIndex::Cycle& cycle : index.Cycles()) {
        if (cycle.codeOffset == kDataOffset + archive::LzwCycleOffset(number)) placed = &cycle;
      }
      // 1'000 bytes is meant to be too little for a full cycle, while 1 << 20 is more than the
      // whole member of 630'000 bytes. The measure must come out the same with either.
      for (const std::uint32_t room : {std::uint32_t{1'000}, std::uint32_t{1} << 20}) {
        SCOPED_TRACE("cycle " + std::to_string(number) + ", room " + std::to_string(room));
        std::vector<std::uint8_t> out(room);
        LzwCycleIndex::Measure measure;
        bool fitted = false;
        ASSERT_EQ(
            decoder.DecodeUnmeasured(bytes, kDataOffset, number, out.data(), room, measure, fitted),
            archive::kSuccess);
        EXPECT_EQ(measure.codeBytes, measures[number].codeBytes);
        EXPECT_EQ(measure.bytes, measures[number].bytes);
        EXPECT_EQ(measure.undefinedCode, measures[number].undefinedCode);
        // The comparison is strict: a cycle of exactly `room` bytes counts as not fitted.
        EXPECT_EQ(fitted, measure.bytes < room);
        if (fitted && placed != nullptr) {
          EXPECT_EQ(std::string(out.begin(), out.begin() + placed->bytes),
                    text.substr(placed->start, placed->bytes));
        }
      }
    }
    // Placed from the start as the measures come, last first: the index's
    // cycles up to where it must stop.
    archive::LzwCycleFront front(kDataOffset, size);
    // The test of number-- > 0 lets the unsigned counter reach 0 without wrapping. A start is the
    // sum of all the cycles before it, so nothing can be placed until cycle 0 arrives, last of
    // all.
    for (std::size_t number = measures.size(); number-- > 0;) front.Learn(number, measures[number]);
    EXPECT_TRUE(front.Stopped());
    EXPECT_EQ(front.End(), c.frontEnd);
    ASSERT_LE(front.Cycles().size(), index.Cycles().size());
    ExpectSameCycles(front.Cycles(), index.Cycles());
    // When the first cycle is damaged, frontEnd is 0 and frontEnd - 1 wraps to the largest 64-bit
    // value. That position is not below frontEnd either, so Find has to refuse it like the rest.
    for (const std::uint64_t at :
         {std::uint64_t{0}, starts[1] - 1, starts[1], c.frontEnd - 1, c.frontEnd}) {
      std::size_t cycle = 0;
      ASSERT_EQ(front.Find(at, cycle), at < c.frontEnd) << "member byte " << at;
      if (at < c.frontEnd) {
        EXPECT_TRUE(at >= front.Cycles()[cycle].start &&
                    at < front.Cycles()[cycle].start + front.Cycles()[cycle].bytes);
      }
    }
    // Every byte is either in a cycle or in an unreadable part, never both.
    std::uint64_t readable = 0;
    for (const LzwCycleIndex::Cycle& cycle : index.Cycles()) readable += cycle.bytes;
    std::uint64_t lost = 0;
    for (const MemberSpan& span : index.Unreadable()) lost += span.to - span.from;
    // The sum alone would miss an overlap offset by a gap; the comparisons of spans and bytes
    // above rule that out.
    EXPECT_EQ(readable + lost, size);
    for (const std::uint64_t at :
         {std::uint64_t{0}, starts[1] - 1, starts[1], starts[2] + 7, std::uint64_t{size} - 1}) {
      std::size_t cycle = 0;
      MemberSpan span;
      bool inUnreadable = false;
      // Taken from the expected parts and not from the index, so Find is checked against an
      // independent answer.
      for (const MemberSpan& each : c.unreadable) inUnreadable |= at >= each.from && at < each.to;
      // Find reports through one of two results: `cycle` when the byte is readable, `span` when it
      // is not.
      ASSERT_EQ(index.Find(at, cycle, span), !inUnreadable) << "member byte " << at;
      if (inUnreadable) {
        EXPECT_TRUE(at >= span.from && at < span.to);
      } else {
        const LzwCycleIndex::Cycle& found = index.Cycles()[cycle];
        EXPECT_TRUE(at >= found.start && at < found.start + found.bytes) << "member byte " << at;
      }
    }
  }
}

TEST(LzwCycleIndex, FailsWithTheReadsAndWhenTheCodesNoLongerAgree) {
  const std::string text = testing::WordText(200'000, 8);
  const std::string stream = writer::EncodeLzw(text);
  MemoryBytes bytes(std::string(kDataOffset, 'h') + stream);
  LzwCycleIndex index;
  bytes.fail_ = true;
  EXPECT_EQ(
      index.Build(bytes, kDataOffset, bytes.bytes_.size(), static_cast<std::uint32_t>(text.size())),
      archive::kReadWriteError);
  bytes.fail_ = false;
  // The same index is built again after its failed attempt, which must leave nothing behind that
  // spoils this one.
  ASSERT_EQ(
      index.Build(bytes, kDataOffset, bytes.bytes_.size(), static_cast<std::uint32_t>(text.size())),
      archive::kSuccess);
  ASSERT_GE(index.Cycles().size(), 2u);
  // Describes where the codes were and how much they yielded when the index was built; the archive
  // is changed under it from here on.
  const LzwCycleIndex::Cycle cycle = index.Cycles()[1];
  std::vector<std::uint8_t> out(cycle.bytes);
  archive::LzwCycleDecoder decoder;
  // The archive cut short under the index, then its codes changed.
  bytes.bytes_.resize(cycle.codeOffset + 100);
  // The read itself succeeds but comes back short, with 100 bytes of the cycle left. The decoder
  // has to report that as an error.
  EXPECT_EQ(decoder.Decode(bytes, cycle, out.data()), archive::kReadWriteError);
  // Restores the full length first, so that the next failure can come from the changed codes
  // alone.
  bytes.bytes_ = std::string(kDataOffset, 'h') + stream;
  // Flipping seven bits in each of two neighbouring bytes leaves the length as it was but changes
  // the codes there, so what they yield no longer agrees with the index.
  bytes.bytes_[cycle.codeOffset + 2000] ^= 0x7F;
  bytes.bytes_[cycle.codeOffset + 2001] ^= 0x7F;
  EXPECT_EQ(decoder.Decode(bytes, cycle, out.data()), archive::kReadWriteError);
}

}  // namespace
}  // namespace briskout
