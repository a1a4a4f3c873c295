// The progress bar on standard error: how much of the archive is done,
// the rate and the time left, on one line redrawn in place.
//
//   ProgressBar::ForStderr(total, quiet)   the real one: shown only when
//       standard error is a terminal and -q is not given
//   ProgressBar(total, shown, now, write, columns)   the same with the
//       clock, the output and the terminal's width given, for tests
//   Update(done)   bytes of the archive done so far; the bar appears once
//       the work has taken a second, then is redrawn at most ten times a
//       second
//   Clear()        takes the bar off the line before anything else is
//       written to the terminal (a message, a question, a -v line); the
//       next Update draws it again
//   Finish()       takes it off for good; the destructor does the same
//
// A total of 0 means that the size is unknown (an archive read from a
// pipe): the bar then shows the bytes done and the rate only. When not
// shown, it writes nothing at all. On a terminal too narrow for all of it,
// whole fields are left out, the bar first, then from the end of the line;
// a change of the terminal's width (SIGWINCH) is drawn at the next update.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace briskout::qxf {

class ProgressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Writer = std::function<void(std::string_view)>;

  // `columnsNow`, when given, reads the width again after SIGWINCH.
  ProgressBar(std::uint64_t total, bool shown, Clock now, Writer write, std::size_t columns,
              std::function<std::size_t()> columnsNow = {});
  static ProgressBar ForStderr(std::uint64_t total, bool quiet);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::uint64_t done);
  // Whether the bar may show at all: where it never does, telling it of
  // progress is no use.
  bool Shown() const { return shown_ && !finished_; }
  void Clear();
  void Finish();

  // The line for `done` bytes after `elapsed`, at most `columns` - 1 wide
  // so that the terminal never wraps it.
  std::string Line(std::uint64_t done, std::chrono::steady_clock::duration elapsed) const;

 private:
  std::uint64_t total_;
  bool shown_;
  Clock now_;
  Writer write_;
  std::size_t columns_;
  // Reads the terminal's width again after it changed (SIGWINCH); none for
  // a bar of a fixed width.
  std::function<std::size_t()> columnsNow_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool onScreen_ = false;  // the bar stands on the line now
  bool finished_ = false;
};

}  // namespace briskout::qxf
