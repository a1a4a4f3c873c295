// The name under which qxfpack stores a file: its base name in upper case,
// provided that is a DOS 8.3 name, the only kind the extractor can create.
#pragma once

#include <string>
#include <string_view>

namespace briskout::tools {

struct StoredName {
  std::string name;     // the name to store; empty when refused
  std::string problem;  // why the name was refused; empty when accepted
};

// Upper-cases a to z (no other byte changes) and checks the result: 1 to 8
// characters, optionally a "." and 1 to 3 more, none of them a blank, a
// control byte or a character that DOS keeps out of file names.
StoredName StoredNameFor(std::string_view baseName);

}  // namespace briskout::tools
