// qxf's command line: subcommands with one-letter aliases, their options,
// help for each, the version.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qxf/options.h"

namespace briskout::qxf {

// The version line that --version prints.
std::string VersionText();

// Reads the arguments (without the program's name). Either the options, or
// the exit status at once: 0 after help or the version was printed to
// standard output, 2 after a usage error was printed to standard error.
struct ParsedCommandLine {
  std::optional<Options> options;
  int exitStatus = 0;
};
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace briskout::qxf
