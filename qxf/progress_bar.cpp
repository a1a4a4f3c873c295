#include "qxf/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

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

std::size_t TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kFallbackColumns;
}

}  // namespace

ProgressBar::ProgressBar(std::uint64_t total, bool shown, Clock now, Writer write,
                         std::size_t columns)
    : total_(total),
      shown_(shown),
      now_(std::move(now)),
      write_(std::move(write)),
      columns_(columns),
      start_(now_()) {}

ProgressBar ProgressBar::ForStderr(std::uint64_t total, bool quiet) {
  const bool shown = !quiet && isatty(STDERR_FILENO) == 1;
  return ProgressBar(
      total, shown, [] { return steady_clock::now(); },
      [](std::string_view text) {
        // A bar that cannot be drawn is no reason to stop the work.
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
      },
      shown ? TerminalColumns(STDERR_FILENO) : kFallbackColumns);
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint64_t done) {
  if (!shown_ || finished_) return;
  const steady_clock::time_point now = now_();
  if (now - start_ < kShowAfter) return;
  if (onScreen_ && now - lastDrawn_ < kRedrawEvery) return;
  std::string text = "\r";
  text += Line(done, now - start_);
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

void ProgressBar::Finish() {
  Clear();
  finished_ = true;
}

std::string ProgressBar::Line(std::uint64_t done, steady_clock::duration elapsed) const {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string counts = Size(static_cast<double>(done));
  if (total_ > 0) counts += " / " + Size(static_cast<double>(total_));
  counts += "  " + Size(rate) + "/s";
  if (total_ > 0 && done < total_) {
    counts += "  ";
    counts +=
        rate > 0
            ? Duration(static_cast<std::uint64_t>(static_cast<double>(total_ - done) / rate + 0.5))
            : "-:--";
    counts += " left";
  }
  const std::size_t width = columns_ > 1 ? columns_ - 1 : 1;
  if (total_ == 0) return counts.substr(0, width);

  const std::uint64_t shownDone = std::min(done, total_);
  const double fraction = static_cast<double>(shownDone) / static_cast<double>(total_);
  const std::string percent = Format("%3.0f%%", fraction * 100);
  // "100% [#####     ] counts": the bar takes what the text leaves.
  const std::size_t text = percent.size() + 4 + counts.size();
  if (text + kNarrowestBar > width) return (percent + " " + counts).substr(0, width);
  const std::size_t barWidth = width - text;
  const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(barWidth));
  return percent + " [" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "] " +
         counts;
}

}  // namespace briskout::qxf
