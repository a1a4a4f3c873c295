#include "frontend/listing.h"

namespace briskout::frontend {

// The listing comes next; for now /V ends the run after the opening lines.
int LISTCONTENTS(platform::Dos&, archive::Library&, std::string_view) { return 0; }

std::string PADTWO(unsigned number) {
  const unsigned lastTwo = number % 100;
  return {static_cast<char>('0' + lastTwo / 10), static_cast<char>('0' + lastTwo % 10)};
}

}  // namespace briskout::frontend
