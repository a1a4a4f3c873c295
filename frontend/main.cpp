// BRISKOUT: extracts and lists .QXF archives.
#include <csignal>

#include "frontend/program.h"
#include "platform/posix_dos.h"

int main(int argc, char** argv) {
  // Errors in writing to the console are ignored, a closed pipe included.
  std::signal(SIGPIPE, SIG_IGN);
  briskout::platform::PosixDos dos(argc, argv);
  return briskout::frontend::RunProgram(dos);
}
