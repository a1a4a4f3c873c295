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
// The version alone, "1.0".
std::string QxfVersion();

// Reads the arguments (without the program's name). Either the options, or
// the exit status at once: 0 after help or the version was printed to
// standard output, 2 after a usage error was printed to standard error.
// A usage error in a command line that asks for --json also names the
// command, for the document that says so.
struct ParsedCommandLine {
  std::optional<Options> options;
  int exitStatus = 0;
  std::string usageDocumentFor;  // "" when no document is due
  std::string usageMessage;
};
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace briskout::qxf
