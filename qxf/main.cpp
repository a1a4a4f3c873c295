// qxf: lists, tests and extracts .QXF archives, the Linux way.
#include <string>
#include <vector>

#include "platform/target_files.h"
#include "qxf/program.h"

int main(int argc, char** argv) {
  // A file-size limit is met as a full disk, not as a signal.
  briskout::platform::IgnoreFileSizeLimitSignal();
  return briskout::qxf::RunQxf(std::vector<std::string>(argv + 1, argv + argc));
}
