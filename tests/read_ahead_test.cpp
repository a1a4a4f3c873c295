// The read-ahead under files opened for reading: the bytes it gives, the
// system calls it makes and saves, and its fault rules, over a source that
// logs every call and can fail reads that touch a chosen byte, or seeks.
#include "platform/read_ahead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace briskout {
namespace {

using platform::ByteSource;
using platform::ReadAhead;
using platform::SeekOrigin;

// A file in memory. A read whose range touches `badByte` fails with EIO, as
// a read over a bad sector does; with `seeksFail` every seek fails.
class FakeSource : public ByteSource {
 public:
  explicit FakeSource(std::string bytes) : bytes_(std::move(bytes)) {}

  std::int64_t Read(void* buffer, std::uint32_t count) override {
    // Logged before the fault check, so a read that fails counts as a call too.
    reads.push_back(count);
    // A seek may have gone past the end. Without the cap the subtraction below would wrap around;
    // with it such a read gives 0 bytes.
    const std::size_t from = std::min(position_, bytes_.size());
    const std::size_t got = std::min<std::size_t>(count, bytes_.size() - from);
    // The range tested is what the read would really return. With `badByte` 1,000, a read of 974
    // bytes at 26 ends at byte 999 and succeeds, while one byte more would fail. A failure returns
    // before `position_` moves, so a second, smaller read starts at the same place.
    if (badByte && *badByte >= from && *badByte < from + got) {
      errno = EIO;
      return -1;
    }
    std::memcpy(buffer, bytes_.data() + from, got);
    position_ = from + got;
    return static_cast<std::int64_t>(got);
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    ++seeks;
    const std::int64_t target =
        origin == SeekOrigin::Start ? offset : static_cast<std::int64_t>(position_) + offset;
    // Only a target before the start is refused; one past the end is accepted, as on a file.
    // `position_` changes only on success.
    if (seeksFail || target < 0) {
      errno = EINVAL;
      return -1;
    }
    position_ = static_cast<std::size_t>(target);
    return target;
  }

  std::optional<std::size_t> badByte;
  bool seeksFail = false;
  std::vector<std::uint32_t> reads;  // the count of each read asked for
  int seeks = 0;

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

std::string Pattern(std::size_t count) {
  std::string bytes(count, '\0');
  // `i * 7` alone would repeat every 256 bytes. The second term shifts the pattern, so that byte 0
  // is 0 but byte 256 is 1, and bytes served from 256 places off do not match.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

enum class Do { Read, SeekStart, SeekCurrent };

// One call and what it must do: succeed or fail, and ask the source for
// exactly these reads and this many seeks. A read's bytes are checked
// against the file at the position the test keeps itself.
struct Step {
  Do what;
  // Signed for backward seeks; a read casts it to an unsigned count, so it must not be negative
  // there.
  std::int64_t amount;  // bytes to read, or the seek offset
  bool succeeds;
  // In the order made, failed ones included; an empty list demands that the source is not read at
  // all.
  std::vector<std::uint32_t> reads;
  int seeks = 0;
};

// The defaults describe a healthy, buffered file, so a scenario names only what differs.
// Designated initializers must keep the order of these fields.
struct Scenario {
  const char* what;
  std::size_t fileBytes = 200'000;
  bool buffered = true;
  std::optional<std::size_t> badByte = std::nullopt;
  bool seeksFail = false;
  std::vector<Step> steps = {};
};

// The steps mix this size with fixed offsets: 1,000 must lie inside the first block read and
// 150,000 past the second. A new size may need new steps.
constexpr std::uint32_t kAhead = ReadAhead::kBytes;

// Each scenario replays its steps on a ReadAhead over a FakeSource. After each step the result,
// the bytes, and the calls that reached the source are compared with the table.
TEST(ReadAhead, GivesTheFileAndKeepsItsFaultRules) {
  const std::vector<Scenario> scenarios = {
      {.what = "small reads and seeks inside the bytes held need no system call",
       .steps = {{Do::Read, 26, true, {kAhead}},
                 {Do::SeekCurrent, -5, true, {}},
                 {Do::Read, 416, true, {}},
                 {Do::SeekStart, 1'000, true, {}},
                 {Do::SeekStart, 0, true, {}},
                 {Do::SeekCurrent, kAhead, true, {}},
                 {Do::Read, 288, true, {kAhead}},
                 {Do::SeekStart, 150'000, true, {}, 1},
                 {Do::Read, 26, true, {kAhead}}}},
      {.what = "reads of 8 KiB or more go straight, after the bytes held",
       .steps = {{Do::Read, 100, true, {kAhead}},
                 {Do::Read, kAhead - 100 + 40'000, true, {40'000}},
                 {Do::Read, ReadAhead::kBypassBytes, true, {ReadAhead::kBypassBytes}},
                 {Do::Read, ReadAhead::kBypassBytes - 1, true, {kAhead}}}},
      {.what = "after a read straight through, the bytes held before it are not served again",
       .steps = {{Do::Read, 26, true, {kAhead}},
                 {Do::Read, kAhead - 26 + 40'000, true, {40'000}},
                 {Do::SeekStart, 70'000, true, {}, 1},
                 {Do::Read, 26, true, {kAhead}}}},
      {.what = "a bad byte fails only a read that asks for it",
       .badByte = 1'000,
       .steps = {{Do::Read, 26, true, {kAhead, 26}},
                 {Do::Read, 974, true, {kAhead, 974}},
                 {Do::Read, 1, false, {kAhead, 1}},
                 {Do::SeekStart, 1'001, true, {}, 1},
                 {Do::Read, 26, true, {kAhead}}}},
      {.what = "a large read over a bad byte fails",
       .badByte = 50'000,
       .steps = {{Do::Read, 40'000, true, {40'000}}, {Do::Read, 40'000, false, {40'000}}}},
      {.what = "a failed seek leaves the position and the bytes held",
       .seeksFail = true,
       .steps = {{Do::Read, 26, true, {kAhead}},
                 {Do::SeekStart, 100'000, false, {}, 1},
                 {Do::SeekCurrent, -1'000, false, {}, 1},
                 {Do::Read, 10, true, {}},
                 {Do::SeekCurrent, -10, true, {}},
                 {Do::Read, 20, true, {}}}},
      {.what = "a seek before the start fails",
       .steps = {{Do::Read, 26, true, {kAhead}},
                 {Do::SeekCurrent, -27, false, {}, 1},
                 {Do::SeekStart, -1, false, {}, 1},
                 {Do::Read, 4, true, {}}}},
      {.what = "the end of the file gives a short read, then none",
       .fileBytes = 1'000,
       .steps = {{Do::SeekStart, 990, true, {}, 1},
                 {Do::Read, 26, true, {kAhead, kAhead}},
                 {Do::Read, 26, true, {kAhead}},
                 {Do::SeekCurrent, -500, true, {}, 1},
                 {Do::Read, 500, true, {kAhead}}}},
      {.what = "a pipe or a device is read straight and every seek asked of it",
       .buffered = false,
       .steps = {{Do::Read, 26, true, {26}},
                 {Do::SeekCurrent, -5, true, {}, 1},
                 {Do::SeekCurrent, 0, true, {}, 1},
                 {Do::Read, 300, true, {300}}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    const std::string file = Pattern(scenario.fileBytes);
    // Source and read-ahead are new for each scenario, so no held bytes or position carry over;
    // within a scenario they do, and each step depends on those before it.
    FakeSource source(file);
    source.badByte = scenario.badByte;
    source.seeksFail = scenario.seeksFail;
    ReadAhead ahead;
    ahead.Start(scenario.buffered);
    // Kept apart from `source`, whose own position runs ahead: after a first read of 26 bytes the
    // source stands at `kAhead`, the caller at 26.
    std::int64_t position = 0;  // where the file should stand
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // The logs are emptied before each step, so the table lists the calls of that step alone.
      source.reads.clear();
      source.seeks = 0;
      bool succeeded = false;
      if (step.what == Do::Read) {
        std::string got(static_cast<std::size_t>(step.amount), '?');
        std::uint32_t count = 0;
        succeeded = ahead.Read(source, got.data(), static_cast<std::uint32_t>(step.amount), count);
        if (succeeded) {
          // `got.size()` is the count asked for, and substr cuts it at the end of the file. In the
          // file of 1,000 bytes, a read of 26 at 990 expects 10 bytes, and the next one expects 0
          // and still succeeds. The cap on the start matters because substr throws when it lies
          // past the end.
          const std::string expected =
              file.substr(std::min(file.size(), static_cast<std::size_t>(position)), got.size());
          EXPECT_EQ(count, expected.size());
          // Compared as a bool, so a mismatch does not print tens of thousands of bytes.
          EXPECT_TRUE(got.substr(0, count) == expected);
          position += count;
        } else {
          // The source's error code must still be in errno when the read-ahead returns.
          EXPECT_EQ(errno, EIO);
        }
      } else {
        const auto origin = step.what == Do::SeekStart ? SeekOrigin::Start : SeekOrigin::Current;
        succeeded = ahead.Seek(source, step.amount, origin);
        // A failed seek leaves `position` alone. With `seeksFail` the caller stays at 26 after two
        // failures, so the next read of 10 must give bytes 26 to 35.
        if (succeeded)
          position = origin == SeekOrigin::Start ? step.amount : position + step.amount;
      }
      EXPECT_EQ(succeeded, step.succeeds);
      // Sizes and order must match exactly. After a read of 100 bytes, `kAhead - 100` are still
      // held, so a request for `kAhead - 100 + 40'000` uses those up and asks the source for
      // 40,000 in one read.
      EXPECT_EQ(source.reads, step.reads);
      EXPECT_EQ(source.seeks, step.seeks);
    }
  }
}

}  // namespace
}  // namespace briskout
