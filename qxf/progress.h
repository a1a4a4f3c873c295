// The progress bar of a command, and the hook that clears it before any
// message, so that no line runs into it. The bar itself decides whether it
// shows: on a terminal, without -q, once the work takes a while.
#pragma once

#include <cstdint>

#include "qxf/progress_bar.h"
#include "qxf/session.h"

namespace briskout::qxf {

class Progress {
 public:
  // `total`: the archive's length, 0 when it is not known. `shown` false
  // leaves the bar out whatever the terminal.
  Progress(Session& session, std::uint64_t total, bool shown = true);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Archive bytes done so far.
  void Update(std::uint64_t done) { bar_.Update(done); }
  bool Shown() const { return bar_.Shown(); }
  void Clear() { bar_.Clear(); }
  void Finish() { bar_.Finish(); }

 private:
  Session& session_;
  ProgressBar bar_;
};

}  // namespace briskout::qxf
