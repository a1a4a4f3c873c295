// qxf from its arguments to its exit status.
#pragma once

#include <string>
#include <vector>

namespace briskout::qxf {

// The arguments without the program's name. Returns the exit status: 0
// everything asked for was done; 1 some member was damaged, skipped or not
// written; 2 a usage error, or an archive that could not be opened or is not
// an archive.
int RunQxf(const std::vector<std::string>& arguments);

}  // namespace briskout::qxf
