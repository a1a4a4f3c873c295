// The cycle arithmetic of an LZW code stream: where the encoder's blocks and
// cycles fall, and that a decode from a cycle boundary is the decode of a
// stream of its own.
#include "archive/lzw_cycles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "archive/expand.h"
#include "tests/support/fake_dos.h"
#include "tests/support/lzw_strings.h"
#include "tests/support/sample_data.h"
#include "tests/support/unpack_all.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout {
namespace {

std::string Text(std::size_t count) { return testing::WordText(count, 11); }

using archive::kLzwCodesPerCycle;
using archive::kLzwCycleBytes;

static_assert(archive::LzwCycleOffset(3) == 3 * 12'064);
static_assert(archive::LzwPackedBytes(256) == 288 && archive::LzwPackedBytes(257) == 290);
static_assert(archive::LzwLongestOutput(2) == 3);  // a literal, then code 256

TEST(LzwCycles, PackedBytesAgreeWithTheEncoder) {
  const std::vector<std::uint16_t> codes = writer::LzwCodes(Text(250'000));
  ASSERT_GT(codes.size(), 2 * kLzwCodesPerCycle + 300);
  for (const std::uint64_t n : {0ull, 1ull, 2ull, 255ull, 256ull, 257ull, 767ull, 768ull, 7'935ull,
                                7'936ull, 7'937ull, 7'936ull * 2 + 300}) {
    SCOPED_TRACE(n);
    const std::vector<std::uint16_t> first(codes.begin(), codes.begin() + static_cast<long>(n));
    const std::uint64_t bytes = writer::PackLzwCodes(first).size();
    EXPECT_EQ(archive::LzwPackedBytes(n), bytes);
    EXPECT_EQ(archive::LzwCodesIn(bytes), n);
  }
  EXPECT_EQ(archive::LzwPackedBytes(kLzwCodesPerCycle), kLzwCycleBytes);
}

// Code n begins in the byte that changes when the encoder packs code n as 1
// instead of 0 behind the same n codes: in every block of a cycle, at its
// start, just after it and at its end, and in the cycle after.
TEST(LzwCycles, CodeStartsAgreeWithTheEncoder) {
  for (std::uint32_t block = 0; block < archive::kLzwBlocksPerCycle + 2; ++block) {
    for (const std::uint32_t inBlock : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 254u, 255u}) {
      const std::uint32_t n = block * archive::kLzwCodesPerBlock + inBlock;
      SCOPED_TRACE(n);
      std::vector<std::uint16_t> codes(n + 1, 0);
      const std::string zero = writer::PackLzwCodes(codes);
      codes[n] = 1;
      const std::string one = writer::PackLzwCodes(codes);
      ASSERT_EQ(zero.size(), one.size());
      const auto changed =
          std::mismatch(zero.begin(), zero.end(), one.begin()).first - zero.begin();
      EXPECT_EQ(archive::LzwCodeStart(n), static_cast<std::uint64_t>(changed));
    }
  }
}

TEST(LzwCycles, FewestCodesMatchTheLongestOutput) {
  for (const std::uint64_t bytes : {0ull, 1ull, 2ull, 3ull, 4ull, 31'494'016ull, 31'494'017ull}) {
    SCOPED_TRACE(bytes);
    const std::uint64_t codes = archive::LzwFewestCodes(bytes);
    EXPECT_GE(archive::LzwLongestOutput(codes), bytes);
    if (codes > 0) {
      EXPECT_LT(archive::LzwLongestOutput(codes - 1), bytes);
    }
  }
  // A whole cycle of the longest strings: 1 + 2 + ... + 7,936 bytes.
  EXPECT_EQ(archive::LzwFewestCodes(31'494'016), kLzwCodesPerCycle);
}

TEST(LzwCycles, ADecodeFromACycleBoundaryIsAFreshStream) {
  const std::string text = Text(250'000);
  const std::vector<std::uint16_t> codes = writer::LzwCodes(text);
  const std::string packed = writer::PackLzwCodes(codes);
  const std::vector<std::uint32_t> lengths = testing::LzwStringLengths(codes);
  ASSERT_GT(codes.size(), 3 * kLzwCodesPerCycle);
  std::uint64_t produced = 0;
  for (std::size_t cycle = 0; cycle * kLzwCodesPerCycle < codes.size(); ++cycle) {
    SCOPED_TRACE(cycle);
    // The cycle's codes are those the encoder gives for the rest of the text.
    const std::vector<std::uint16_t> rest(
        codes.begin() + static_cast<long>(cycle * kLzwCodesPerCycle), codes.end());
    EXPECT_EQ(writer::LzwCodes(std::string_view(text).substr(produced)), rest);
    // Its bytes start at the cycle's offset, and the library decodes them
    // as a member of their own.
    writer::Member member("REST", "", writer::kLzwMethodByte);
    member.data = packed.substr(archive::LzwCycleOffset(cycle));
    member.size = static_cast<std::uint32_t>(text.size() - produced);
    testing::FakeDos dos;
    ASSERT_EQ(testing::UnpackAll(dos, writer::WriteArchive(writer::Archive("", {member}))), 0);
    EXPECT_EQ(dos.FileAt("REST").bytes, text.substr(produced));
    for (std::size_t i = cycle * kLzwCodesPerCycle;
         i < std::min<std::size_t>(codes.size(), (cycle + 1) * kLzwCodesPerCycle); ++i) {
      produced += lengths[i];
    }
  }
  EXPECT_EQ(produced, text.size());
}

// A run decoded from code bytes in memory: what it produced, how many codes
// it decoded, and why it stopped.
TEST(LzwCycles, ARunFromMemoryReportsWhereAndWhyItStopped) {
  const std::string text = Text(100'000);
  std::vector<std::uint16_t> codes = writer::LzwCodes(text);
  const std::vector<std::uint32_t> lengths = testing::LzwStringLengths(codes);
  ASSERT_GT(codes.size(), kLzwCodesPerCycle + 100);
  // The bytes of the first n codes.
  auto bytesOf = [&](std::size_t n) {
    return std::accumulate(lengths.begin(), lengths.begin() + static_cast<long>(n),
                           std::uint32_t{0});
  };
  struct Case {
    const char* what;
    std::uint32_t dataBytes;
    std::uint32_t outputBytes;
    std::optional<std::size_t> undefinedAt;
    archive::LzwRunEnd end;
    std::uint32_t codes;  // decoded
    std::uint32_t produced;
  };
  const std::uint32_t cycleOutput = bytesOf(kLzwCodesPerCycle);
  const std::vector<Case> cases = {
      {"a whole cycle", kLzwCycleBytes, 1'000'000, std::nullopt, archive::LzwRunEnd::kEndOfData,
       kLzwCodesPerCycle, cycleOutput},
      {"a cycle and some of the next", kLzwCycleBytes + 500, 1'000'000, std::nullopt,
       archive::LzwRunEnd::kEndOfData, kLzwCodesPerCycle + 425, bytesOf(kLzwCodesPerCycle + 425)},
      {"data cut inside a block", 1'000, 1'000'000, std::nullopt, archive::LzwRunEnd::kEndOfData,
       static_cast<std::uint32_t>(archive::LzwCodesIn(1'000)), bytesOf(archive::LzwCodesIn(1'000))},
      {"the output asked for ends inside a string", kLzwCycleBytes, bytesOf(3'000) - 1,
       std::nullopt, archive::LzwRunEnd::kOutputDone, 3'000, bytesOf(3'000) - 1},
      {"an undefined code in the fifth block", kLzwCycleBytes, 1'000'000, 1'100,
       archive::LzwRunEnd::kUndefinedCode, 1'100, bytesOf(1'100)},
      {"nothing asked for", kLzwCycleBytes, 0, std::nullopt, archive::LzwRunEnd::kOutputDone, 0, 0},
      {"no data", 0, 1'000, std::nullopt, archive::LzwRunEnd::kEndOfData, 0, 0},
  };
  archive::LzwState lzw;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint16_t> damaged = codes;
    // Code 1,100 is read while the next code is 1,356.
    if (c.undefinedAt) damaged[*c.undefinedAt] = 1'356;
    const std::string packed = writer::PackLzwCodes(damaged);
    archive::LzwRun run;
    run.dataBytes = c.dataBytes;
    run.outputBytes = c.outputBytes;
    std::vector<std::uint8_t> output(c.outputBytes, 0xEE);
    ASSERT_EQ(archive::DecodeLzwRun(lzw, reinterpret_cast<const std::uint8_t*>(packed.data()),
                                    output.data(), run),
              0);
    EXPECT_EQ(run.end, c.end);
    EXPECT_EQ(run.codes, c.codes);
    ASSERT_EQ(run.produced, c.produced);
    EXPECT_EQ(std::string(output.begin(), output.begin() + run.produced),
              text.substr(0, run.produced));
  }
}

}  // namespace
}  // namespace briskout
