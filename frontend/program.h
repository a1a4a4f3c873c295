// The start of the run: banner, usage screen, archive name, and the
// hand-over to the contents listing or the extraction run.
#pragma once

#include "platform/dos.h"

namespace briskout::frontend {

// Runs the program over the given platform and returns its exit code.
int RunProgram(platform::Dos& dos);

}  // namespace briskout::frontend
