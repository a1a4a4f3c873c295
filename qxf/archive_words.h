// Which words of a command line are archives and which are member patterns.
// The first word is an archive; after it, a word is an archive when it ends
// in .QXF (in any case) or names a file that begins as an archive does, or
// is "-" (standard input); every other word is a pattern. A word ending in
// .QXF that names no file is an archive all the same: a mistyped name is
// said to be missing, never taken for a pattern.
#pragma once

#include <string>
#include <vector>

#include "platform/host_dos.h"

namespace briskout::qxf {

// Whether the word ends in .QXF, in any case.
bool EndsInQxf(const std::string& word);

// Moves every word of `words` after the first that is no archive into
// `patterns`, in order.
void SortArchivesAndPatterns(platform::HostDos& dos, std::vector<std::string>& words,
                             std::vector<std::string>& patterns);

}  // namespace briskout::qxf
