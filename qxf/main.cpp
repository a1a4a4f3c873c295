// qxf: lists, tests and extracts .QXF archives, the Linux way.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "platform/memory_reserve.h"
#include "platform/target_files.h"
#include "qxf/code_page_437.h"
#include "qxf/program.h"

namespace {

constexpr char kOutOfMemory[] = "qxf: out of memory\n";

void SayOutOfMemory() noexcept {
  [[maybe_unused]] const ssize_t written = write(2, kOutOfMemory, sizeof kOutOfMemory - 1);
}

}  // namespace

// The files being written aside have no name yet, or one that the next run
// removes: what bears their names stays as it was.
void briskout::platform::OutOfMemoryAtLast() noexcept {
  SayOutOfMemory();
  _exit(2);
}

int main(int argc, char** argv) {
  // A file-size limit is met as a full disk, not as a signal.
  briskout::platform::IgnoreFileSizeLimitSignal();
  try {
    return briskout::qxf::RunQxf(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Memory ran out: on the way here the files being written were
    // dropped, leaving what bore their names as it was.
    SayOutOfMemory();
    return 2;
  } catch (const std::exception& error) {
    // Nothing that goes wrong ends the program without a word: the files
    // being written were dropped on the way here, as for memory.
    std::cerr << "qxf: internal error: " << briskout::qxf::EscapeControls(error.what()) << '\n';
    return 2;
  }
}
