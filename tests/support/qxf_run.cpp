/*
 * Wraps RunProgram for the qxf executable: a run with --json has its output piped through a Python
 * validator, whose complaints are recorded as a non-fatal test failure, so the caller still gets
 * the result.
 */
#include "tests/support/qxf_run.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace briskout::testing {

std::string SchemaErrors(const std::string& document) {
  const std::string source = BRISKOUT_SOURCE_DIR;
  const ProgramResult check = RunProgram(
      BRISKOUT_PYTHON3,
      {source + "/tests/support/validate_json.py", source + "/docs/qxf-json.schema.json"}, document,
      std::filesystem::temp_directory_path());
  if (check.exitCode == 0) return {};
  return "exit " + std::to_string(check.exitCode) + ": " + check.output + check.errors;
}

ProgramResult RunQxf(const std::vector<std::string>& arguments, const std::string& input,
                     const std::filesystem::path& workingDirectory, int timeoutSeconds) {
  ProgramResult result =
      RunProgram(QXF_EXECUTABLE, arguments, input, workingDirectory, timeoutSeconds);
  // Only words before a "--" count as options: for {"x", "--", "--json"} the search ends at index
  // 1 and no check runs.
  const auto end = std::find(arguments.begin(), arguments.end(), "--");
  if (std::find(arguments.begin(), end, "--json") != end) {
    EXPECT_EQ(SchemaErrors(result.output), "") << "qxf " << ::testing::PrintToString(arguments);
  }
  return result;
}

}  // namespace briskout::testing
