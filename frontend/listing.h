// The contents listing of /V.
#pragma once

#include <string>
#include <string_view>

#include "archive/library.h"
#include "platform/dos.h"

namespace briskout::frontend {

// Prints the comment, one row per entry with a pause after every 22 rows,
// and the closing count. Returns the exit code.
int LISTCONTENTS(platform::Dos& dos, archive::Library& library, std::string_view archiveName);

// A byte value as exactly two digits: its last two.
std::string PADTWO(unsigned number);

}  // namespace briskout::frontend
