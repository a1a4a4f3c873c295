// What a mounted archive has to say while it serves reads: damaged data, a
// read that failed, an archive that changed. One line each, as
// "qxf: ARCHIVE: MEMBER: what", on standard error in the foreground and to
// the system log (syslog, as "qxf") in the background; the same line only
// once, since the kernel may ask for the same bytes again.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace briskout::qxf {

class MountLog {
 public:
  // From now on lines go to the system log.
  void ToSystemLog();
  void Say(std::string_view archive, std::string_view member, std::string_view what);

 private:
  std::mutex mutex_;
  bool systemLog_ = false;
  std::unordered_set<std::string> said_;
};

}  // namespace briskout::qxf
