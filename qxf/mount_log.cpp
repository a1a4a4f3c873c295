#include "qxf/mount_log.h"

#include <syslog.h>
#include <unistd.h>

#include "qxf/code_page_437.h"

namespace briskout::qxf {

namespace {

// Lines remembered against repeats; past this many, the memory starts over.
constexpr std::size_t kMostRemembered = 10'000;

}  // namespace

void MountLog::ToSystemLog() {
  const std::lock_guard lock(mutex_);
  openlog("qxf", LOG_PID, LOG_USER);
  systemLog_ = true;
}

void MountLog::Say(std::string_view archive, std::string_view member, std::string_view what) {
  std::string line = EscapeControls(archive);
  line += ": ";
  line += member;
  line += ": ";
  line += what;
  const std::lock_guard lock(mutex_);
  if (said_.size() >= kMostRemembered) said_.clear();
  if (!said_.insert(line).second) return;
  if (systemLog_) {
    syslog(LOG_ERR, "%s", line.c_str());
    return;
  }
  line = "qxf: " + line + "\n";
  // A terminal that is gone does not stop the reads.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace briskout::qxf
