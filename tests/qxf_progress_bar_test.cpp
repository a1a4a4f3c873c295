// The progress bar over a clock and an output of the test's own: nothing
// in the first second or when not shown, the line's contents and width,
// the redraw rate, and the bar taken off the line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "qxf/progress_bar.h"

namespace briskout::qxf {
namespace {

using namespace std::chrono_literals;

struct Terminal {
  std::chrono::steady_clock::time_point now{};
  std::string written;

  ProgressBar Bar(std::uint64_t total, bool shown = true, std::size_t columns = 80) {
    return ProgressBar(
        total, shown, [this] { return now; }, [this](std::string_view text) { written += text; },
        columns);
  }
};

TEST(QxfProgressBar, NothingForQuickWorkOrWhenNotShown) {
  Terminal terminal;
  {
    ProgressBar quick = terminal.Bar(1000);
    terminal.now += 999ms;
    quick.Update(900);
    quick.Finish();
  }
  {
    ProgressBar hidden = terminal.Bar(1000, false);
    terminal.now += 5s;
    hidden.Update(500);
    hidden.Clear();
  }
  EXPECT_EQ(terminal.written, "");
}

TEST(QxfProgressBar, DrawsAfterASecondAndClearsAtTheEnd) {
  Terminal terminal;
  {
    ProgressBar bar = terminal.Bar(4 * 1024 * 1024);
    terminal.now += 2s;
    bar.Update(1024 * 1024);
    EXPECT_EQ(terminal.written,
              "\r 25% [#######                       ] 1.0 MiB / 4.0 MiB  512.0 KiB/s  "
              "0:06 left\x1b[K");
    terminal.written.clear();
    // No redraw within a tenth of a second; one after it.
    terminal.now += 50ms;
    bar.Update(1024 * 1024 + 1);
    EXPECT_EQ(terminal.written, "");
    terminal.now += 50ms;
    bar.Update(1024 * 1024 + 2);
    EXPECT_NE(terminal.written, "");
    terminal.written.clear();
    // Cleared for a message, then drawn again at once.
    bar.Clear();
    EXPECT_EQ(terminal.written, "\r\x1b[K");
    terminal.now += 1ms;
    bar.Update(2 * 1024 * 1024);
    EXPECT_NE(terminal.written, "\r\x1b[K");
    terminal.written.clear();
  }
  // The end takes it off the line.
  EXPECT_EQ(terminal.written, "\r\x1b[K");
}

TEST(QxfProgressBar, Lines) {
  struct Case {
    std::uint64_t total;
    std::uint64_t done;
    std::chrono::milliseconds elapsed;
    std::size_t columns;
    std::string line;
  };
  const Case cases[] = {
      {1000, 500, 2000ms, 60, " 50% [########         ] 500 B / 1000 B  250 B/s  0:02 left"},
      {1000, 1000, 2000ms, 60, "100% [###########################] 1000 B / 1000 B  500 B/s"},
      // More done than the total stays at 100%; too narrow for a bar.
      {1000, 1500, 1000ms, 40, "100% 1.5 KiB / 1000 B  1.5 KiB/s"},
      // Unknown total: the bytes and the rate only.
      {0, 3 * 1024 * 1024, 2000ms, 80, "3.0 MiB  1.5 MiB/s"},
      // Nothing done yet: no time left to tell.
      {1000, 0, 1500ms, 60, "  0% [                     ] 0 B / 1000 B  0 B/s  -:-- left"},
      {100ull << 30, 1ull << 30, 100s, 80,
       "  1% [                          ] 1.0 GiB / 100.0 GiB  10.2 MiB/s  2:45:00 left"},
      // Too narrow for a bar, or for all the text: whole fields go from
      // the end, never a part of one.
      {1000, 500, 2000ms, 40, " 50% 500 B / 1000 B  250 B/s  0:02 left"},
      {1000, 500, 2000ms, 30, " 50% 500 B / 1000 B  250 B/s"},
      {1000, 500, 2000ms, 20, " 50% 500 B / 1000 B"},
      {1000, 500, 2000ms, 10, " 50%"},
      {0, 3 * 1024 * 1024, 2000ms, 12, "3.0 MiB"},
  };
  for (const Case& c : cases) {
    Terminal terminal;
    const ProgressBar bar = terminal.Bar(c.total, true, c.columns);
    const std::string line = bar.Line(c.done, c.elapsed);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(line.size(), c.columns) << c.line;
  }
}

// A new width (SIGWINCH) is drawn at the next update, however soon.
TEST(QxfProgressBar, RedrawsAtANewWidth) {
  Terminal terminal;
  std::size_t columns = 60;
  ProgressBar bar(
      1000, true, [&] { return terminal.now; },
      [&](std::string_view text) { terminal.written += text; }, columns, [&] { return columns; });
  terminal.now += 1100ms;
  bar.Update(500);
  EXPECT_NE(terminal.written.find(" 50% [#"), std::string::npos);
  terminal.written.clear();
  columns = 20;
  terminal.now += 10ms;
  bar.Update(500);
  EXPECT_EQ(terminal.written, "");
  std::raise(SIGWINCH);
  bar.Update(500);
  EXPECT_EQ(terminal.written, "\r 50% 500 B / 1000 B\x1b[K");
}

}  // namespace
}  // namespace briskout::qxf
