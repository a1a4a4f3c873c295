/*
 * Draws a one-line progress display through a writer and a clock that the constructor is given, so
 * the same code serves a terminal and a test. Update decides whether a redraw is due, has Line
 * compose the text for the current width, and writes it over the old line. Clear and Finish take
 * it away again, guided by the flag that says whether the bar is on screen. A window resize
 * reaches Update only through an atomic flag, which the signal handler sets and the next update
 * takes down.
 */
#include "qxf/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <utility>
#include <vector>

namespace briskout::qxf {

namespace {

using std::chrono::steady_clock;

// Quick work shows no bar at all, and a drawn bar does not flicker.
constexpr auto kShowAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr std::size_t kFallbackColumns = 80;
constexpr std::size_t kNarrowestBar = 10;

// Back to the start of the line, and the line erased from there.
constexpr std::string_view kClearLine = "\r\x1b[K";

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "512 B", "1.5 KiB", "12.0 MiB", "2.3 GiB".
std::string Size(double bytes) {
  if (bytes < 1024) return Format("%.0f B", bytes);
  static constexpr const char* kUnits[] = {"%.1f KiB", "%.1f MiB", "%.1f GiB", "%.1f TiB"};
  double value = bytes / 1024;
  std::size_t unit = 0;
  // The unit is chosen before rounding: 1536 bytes give "1.5 KiB", but one byte short of 1 MiB
  // gives "1024.0 KiB". The loop stops at the last unit, so larger values just grow in TiB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return Format(kUnits[unit], value);
}

// "0:07", "12:30", "1:02:03".
std::string Duration(std::uint64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    // 3723 seconds: 3723 / 3600 is 1, 3723 / 60 % 60 is 2 and 3723 % 60 is 3, giving "1:02:03".
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

// SIGWINCH: the terminal's width has changed; the next update reads it.
std::atomic<bool> resized{false};
// A signal handler may interrupt the very thread that is using the flag, so a lock inside the
// atomic could deadlock.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnResize(int) { resized.store(true); }

void WatchResizes() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART a resize could make a blocked read or write elsewhere in the program fail
  // with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

std::size_t TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kFallbackColumns;
}

}  // namespace

// Members are initialised in the order of their declaration, so now_ must stay declared before
// start_, which calls it. The handler is installed only for a bar that is shown and can read its
// width again.
ProgressBar::ProgressBar(std::uint64_t total, bool shown, Clock now, Writer write,
                         std::size_t columns, std::function<std::size_t()> columnsNow)
    : total_(total),
      shown_(shown),
      now_(std::move(now)),
      write_(std::move(write)),
      columns_(columns),
      columnsNow_(std::move(columnsNow)),
      start_(now_()) {
  if (shown_ && columnsNow_) WatchResizes();
}

ProgressBar ProgressBar::ForStderr(std::uint64_t total, bool quiet) {
  const bool shown = !quiet && isatty(STDERR_FILENO) == 1;
  return ProgressBar(
      total, shown, [] { return steady_clock::now(); },
      [](std::string_view text) {
        // A bar that cannot be drawn is no reason to stop the work.
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
      },
      shown ? TerminalColumns(STDERR_FILENO) : kFallbackColumns,
      [] { return TerminalColumns(STDERR_FILENO); });
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint64_t done) {
  if (!shown_ || finished_) return;
  const steady_clock::time_point now = now_();
  if (now - start_ < kShowAfter) return;
  // A new width is drawn at once.
  const bool newWidth = columnsNow_ && resized.exchange(false);
  // The exchange has taken the flag down, so one resize is read once. A bar of fixed width never
  // touches the flag, because columnsNow_ is tested first.
  if (newWidth) columns_ = columnsNow_();
  // The limit on redrawing applies only to a bar that is on screen at an unchanged width. After
  // Clear the bar comes back at the next update, even within the 100 ms.
  if (onScreen_ && !newWidth && now - lastDrawn_ < kRedrawEvery) return;
  std::string text = "\r";
  text += Line(done, now - start_);
  // Erases what a longer previous line left to the right of the new one.
  text += "\x1b[K";
  write_(text);
  lastDrawn_ = now;
  onScreen_ = true;
}

void ProgressBar::Clear() {
  if (!onScreen_) return;
  write_(kClearLine);
  onScreen_ = false;
}

// Can be called again without harm: the second Clear finds nothing on screen. Later updates return
// at once.
void ProgressBar::Finish() {
  Clear();
  finished_ = true;
}

std::string ProgressBar::Line(std::uint64_t done, steady_clock::duration elapsed) const {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // The fields after the bar, the least wanted last: on a narrow terminal
  // whole fields go from the end, never a part of one.
  std::vector<std::string> fields;
  std::string sizes = Size(static_cast<double>(done));
  if (total_ > 0) sizes += " / " + Size(static_cast<double>(total_));
  fields.push_back(sizes);
  fields.push_back(Size(rate) + "/s");
  // The test also keeps the unsigned total_ - done from wrapping. With 250 of 1000 bytes done at
  // 50 bytes a second, 750 / 50 + 0.5 is cut to 15, shown as "0:15 left"; the 0.5 rounds to the
  // nearest second.
  if (total_ > 0 && done < total_) {
    fields.push_back((rate > 0 ? Duration(static_cast<std::uint64_t>(
                                     static_cast<double>(total_ - done) / rate + 0.5))
                               : std::string("-:--")) +
                     " left");
  }
  // Testing for more than one column first keeps the subtraction from wrapping when columns_ is 0.
  const std::size_t width = columns_ > 1 ? columns_ - 1 : 1;
  const auto join = [&](std::size_t count, std::string line) {
    for (std::size_t i = 0; i < count; ++i) line += (line.empty() ? "" : "  ") + fields[i];
    return line;
  };
  if (total_ == 0) {
    for (std::size_t count = fields.size(); count > 0; --count) {
      if (const std::string line = join(count, ""); line.size() <= width) return line;
    }
    return {};
  }
  // More bytes than the total count as 100%, which keeps filled within barWidth and barWidth -
  // filled from wrapping. The sizes field still shows the real count.
  const std::uint64_t shownDone = std::min(done, total_);
  const double fraction = static_cast<double>(shownDone) / static_cast<double>(total_);
  const std::string percent = Format("%3.0f%%", fraction * 100);
  // "100% [#####     ] counts": the bar takes what the text leaves, when
  // that is enough for one.
  const std::string text = join(fields.size(), "");
  // The 4 stands for the space, the two brackets and the space after them. At width 79 with a
  // 4-character percentage and 40 characters of text, 58 columns are the least needed, so the bar
  // gets 79 - 4 - 4 - 40 = 31; at one half, 15 of them are filled.
  if (percent.size() + 4 + text.size() + kNarrowestBar <= width) {
    const std::size_t barWidth = width - percent.size() - 4 - text.size();
    const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(barWidth));
    return percent + " [" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "] " +
           text;
  }
  for (std::size_t count = fields.size(); count > 0; --count) {
    if (std::string line = percent + " " + join(count, ""); line.size() <= width) return line;
  }
  // Not even one field fits: the percentage alone, or an empty line when that is too wide as well.
  return percent.size() <= width ? percent : std::string();
}

}  // namespace briskout::qxf
