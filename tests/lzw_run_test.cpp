// A run of an LZW code stream: the decoder's limits, and how it says where
// it stopped, with every byte before the stop handed over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/expand.h"
#include "archive/lzw_cycles.h"
#include "archive/lzw_state.h"
#include "tests/support/fake_dos.h"
#include "tests/support/lzw_strings.h"
#include "tests/support/sample_data.h"
#include "writer/lzw_encoder.h"

namespace briskout {
namespace {

using archive::LzwRun;
using archive::LzwRunEnd;

// Keeps the decoded bytes in memory in the order they are written, so that a case can compare them
// even when the run stops early.
class CollectSink : public archive::OutputSink {
 public:
  archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    bytes_.append(reinterpret_cast<const char*>(bytes), count);
    return archive::kSuccess;
  }
  archive::StatusCode Finish(platform::DosDateTime) override {
    finished_ = true;
    return archive::kSuccess;
  }
  std::string bytes_;
  bool finished_ = false;
};

// The bytes of the first `codes` codes of `text`'s coding.
std::string Prefix(const std::string& text, std::size_t codes) {
  // The strings stand in the text in code order, so the sum of their lengths is an offset into it.
  // A count past the last code gives the whole text.
  const std::vector<std::uint32_t> lengths = testing::LzwStringLengths(writer::LzwCodes(text));
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < codes && i < lengths.size(); ++i) bytes += lengths[i];
  return text.substr(0, bytes);
}

// How many codes of `text`'s coding it takes to give `bytes` bytes.
std::uint32_t CodesFor(const std::string& text, std::size_t bytes) {
  const std::vector<std::uint32_t> lengths = testing::LzwStringLengths(writer::LzwCodes(text));
  std::uint32_t codes = 0;
  // The step adds a code's length and moves on to the next, so a code whose string crosses `bytes`
  // counts in full, and zero bytes take no codes. `bytes` must not exceed the text's size, or the
  // index runs past the lengths.
  for (std::size_t done = 0; done < bytes; done += lengths[codes++]) {
  }
  return codes;
}

TEST(LzwRun, StopsAtItsLimitsAndSaysWhere) {
  const std::string text = testing::WordText(400'000, 21);
  const std::vector<std::uint16_t> codes = writer::LzwCodes(text);
  std::vector<std::uint16_t> undefined = codes;
  // 1,000 still fits the 10 bits of that block's codes, so packing keeps its value.
  undefined[300] = 1'000;  // in the second block, while the next code is 556
  const std::string stream = writer::PackLzwCodes(codes);
  // The case of the second cycle alone needs that cycle to be complete in the stream.
  ASSERT_GT(stream.size(), 2 * archive::kLzwCycleBytes);
  const auto size = static_cast<std::uint32_t>(text.size());
  struct Case {
    const char* what;
    std::string stream;
    std::uint64_t from;  // where the run starts in the stream
    std::uint32_t dataBytes;
    std::uint32_t outputBytes;
    LzwRunEnd end;
    std::uint32_t codes;
    std::string output;
  };
  // What the second cycle's codes give: the text between the ends of the first and the second
  // cycle.
  const std::string cycle1 = Prefix(text, 2 * archive::kLzwCodesPerCycle)
                                 .substr(Prefix(text, archive::kLzwCodesPerCycle).size());
  // With 300 bytes, the first block takes 288 for 256 codes of 9 bits; the 12 left hold 96 bits,
  // which is 9 whole codes of 10 bits. With 1,000 bytes, three blocks take 288 + 320 + 320 = 928;
  // the 72 left hold 52 codes of 11 bits, 820 in all. A data limit of ~0u lies beyond the stream,
  // so something else ends the run.
  const std::vector<Case> cases = {
      {"the whole stream", stream, 0, ~0u, size, LzwRunEnd::kOutputDone,
       static_cast<std::uint32_t>(codes.size()), text},
      {"the output limit inside a string", stream, 0, ~0u, 100, LzwRunEnd::kOutputDone,
       CodesFor(text, 100), text.substr(0, 100)},
      {"one block of data", stream, 0, 288, size, LzwRunEnd::kEndOfData, 256, Prefix(text, 256)},
      {"the data limit inside a block", stream, 0, 300, size, LzwRunEnd::kEndOfData, 256 + 9,
       Prefix(text, 256 + 9)},
      {"an undefined code", writer::PackLzwCodes(undefined), 0, ~0u, size,
       LzwRunEnd::kUndefinedCode, 300, Prefix(text, 300)},
      {"the second cycle alone", stream, archive::LzwCycleOffset(1), archive::kLzwCycleBytes, size,
       LzwRunEnd::kEndOfData, archive::kLzwCodesPerCycle, cycle1},
      {"the file ends first", stream.substr(0, 1'000), 0, ~0u, size, LzwRunEnd::kEndOfData,
       static_cast<std::uint32_t>(archive::LzwCodesIn(1'000)),
       Prefix(text, archive::LzwCodesIn(1'000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeDos dos;
    dos.PutFile("S", c.stream);
    archive::CriticalErrorRecord record;
    archive::WatchedDos watched(dos, record);
    const auto area = std::make_unique<archive::WorkArea>();
    const auto lzw = std::make_unique<archive::LzwState>();
    ASSERT_TRUE(watched.OpenForReading("S", area->control.archiveHandle));
    // The run is given limits but no offset, so the file position decides where it starts.
    ASSERT_TRUE(watched.Seek(area->control.archiveHandle, static_cast<std::int64_t>(c.from),
                             platform::SeekOrigin::Start));
    CollectSink sink;
    LzwRun run;
    run.dataBytes = c.dataBytes;
    run.outputBytes = c.outputBytes;
    // An undefined code or the end of the data is still a success here; only `run.end` tells the
    // stops apart.
    ASSERT_EQ(archive::DecodeLzwRun(*area, *lzw, watched, sink, run), archive::kSuccess);
    EXPECT_EQ(run.end, c.end);
    EXPECT_EQ(run.codes, c.codes);
    EXPECT_EQ(run.produced, c.output.size());
    EXPECT_TRUE(sink.bytes_ == c.output) << sink.bytes_.size() << " bytes";
    // The run leaves Finish to its caller, even when all the output was produced.
    EXPECT_FALSE(sink.finished_);
  }
}

}  // namespace
}  // namespace briskout
