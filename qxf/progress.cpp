/*
 * Registers the bar's clearing with the session's report, and takes it back on destruction because
 * the hook captures this object.
 */
#include "qxf/progress.h"

namespace briskout::qxf {

Progress::Progress(Session& session, std::uint64_t total, bool shown)
    : session_(session), bar_(ProgressBar::ForStderr(total, session.options.quiet || !shown)) {
  session_.report.SetBeforeMessage([this] { Clear(); });
}

Progress::~Progress() { session_.report.SetBeforeMessage({}); }

}  // namespace briskout::qxf
