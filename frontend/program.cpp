#include "frontend/program.h"

namespace briskout::frontend {

// The banner for now; the command line comes with the front end.
int RunProgram(platform::Dos& dos) {
  dos.WriteConsole("BRISKOUT 1.0  QXF archive extractor\r\n\r\n");
  return 0;
}

}  // namespace briskout::frontend
