// What lstat said of a path, taken once and handed on, so that the calls
// that look at a name on its way to being created need not ask again.
#pragma once

#include <sys/stat.h>

namespace briskout::platform {

struct PathStat {
  bool taken = false;   // lstat was called on the path
  bool exists = false;  // and found an entry (of any kind) there
  struct stat info {};  // what that entry is, when it exists
};

}  // namespace briskout::platform
