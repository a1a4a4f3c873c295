// Runs the qxf executable for end-to-end tests, as RunProgram does; every
// run whose arguments ask for --json also has its standard output checked
// against docs/qxf-json.schema.json by the distribution's JSON Schema
// validator (python3-jsonschema), a failure of the test when it is not a
// valid document.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace briskout::testing {

ProgramResult RunQxf(const std::vector<std::string>& arguments, const std::string& input,
                     const std::filesystem::path& workingDirectory, int timeoutSeconds = 20);

// The validator's complaints about `document`, "" when it is valid.
std::string SchemaErrors(const std::string& document);

}  // namespace briskout::testing
