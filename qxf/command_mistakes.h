// The mistakes of a command line, answered with what was likely meant: the
// nearest command or option, the option of qxf for another extractor's
// habit, `qxf list` for an archive named without a command. Looked for
// before the command line is parsed, so that each gets its own answer.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace briskout::qxf {

// The message for the first mistake of `arguments` (without the program's
// name) against the commands of `app`, or nothing when there is none.
std::optional<std::string> FindMistake(const CLI::App& app,
                                       const std::vector<std::string>& arguments);

}  // namespace briskout::qxf
