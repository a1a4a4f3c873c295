// DOS paths on a Unix file system.
#pragma once

#include <string>
#include <string_view>

#include "platform/path_stat.h"

namespace briskout::platform {

class DirectoryIndex;

// The host path that a DOS path names.
//
// "\" and "/" both separate components, and empty components are skipped. A
// leading drive "X:" (any letter) names the one host file system: "X:\A" is
// /A and "X:A" is A in the current directory; "\A" is /A too. The path ends
// at its first NUL byte, as a DOS ASCIIZ name does.
//
// Each component that exists under exactly its own name is taken as it is;
// otherwise an entry of the directory whose name matches it apart from the
// case of a-z is taken (the first in byte order when there are several);
// otherwise the component is kept as given, so that a file to be created
// gets the name that it was given.
//
// An empty path gives "", which no host call accepts; a path of only a
// drive gives ".".
std::string ResolveDosPath(std::string_view dosPath);

// The same, with the directory listings that `index` keeps from earlier
// lookups, so that many paths in one directory do not read it once each.
// `last`, when given, receives what the lookup of the last component learned
// of the path returned (see DirectoryIndex::LookUp).
std::string ResolveDosPath(std::string_view dosPath, DirectoryIndex& index,
                           PathStat* last = nullptr);

}  // namespace briskout::platform
