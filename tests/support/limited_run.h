// Runs a program under a tight address-space limit (ulimit -v), as the
// low-memory sweeps of both programs do.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

namespace briskout::testing {

struct LimitedRun {
  bool signalled = false;
  int exitCode = -1;  // 127: the loader could not map the program
  std::string output;
  std::string errors;
};

// Runs `executable` with `arguments` in `directory`, its address space
// limited to `limit` bytes, standard input empty, standard output and
// standard error into files there.
LimitedRun RunLimited(const std::string& executable, const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments, rlim_t limit);

}  // namespace briskout::testing
