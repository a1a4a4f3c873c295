// Memory has run out: the run ends, with "qxf: out of memory" and exit
// status 2 (main catches std::bad_alloc on its way out), whether an
// allocation threw or the library refused a block it could not have.
#pragma once

namespace briskout::qxf {

// Throws std::bad_alloc; where not even that could be had, ends the run
// at once the same way.
[[noreturn]] void OutOfMemory();

}  // namespace briskout::qxf
