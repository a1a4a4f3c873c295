// BRISKOUT: extracts and lists .QXF archives.
#include <csignal>

#include "frontend/program.h"
#include "platform/posix_dos.h"
#include "platform/target_files.h"

int main(int argc, char** argv) {
  // Errors in writing to the console are ignored, a closed pipe included.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit is a full disk, not the end of the run.
  briskout::platform::IgnoreFileSizeLimitSignal();
  briskout::platform::PosixDos dos(argc, argv);
  return briskout::frontend::RunProgram(dos);
}
