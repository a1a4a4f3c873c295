// The displays of briskout's manual run on the demo archive: the lines the
// page shows are lines the program writes (CR LF shown as line ends), and
// its scripts do what the page says of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/manual_examples.h"
#include "tests/support/run_program.h"

namespace briskout::testing {
namespace {

std::string Demo() {
  std::ifstream in(std::string(BRISKOUT_SOURCE_DIR) + "/examples/DEMO.QXF", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// The lines of DOS output, without their CR LF.
std::vector<std::string> DosLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

enum class Where { kFirstLine, kSomeLine, kLastLine, kScript };

struct Example {
  std::string section;
  std::size_t display;
  Where where;
  std::string archive;   // the name DEMO.QXF is put under, "" for none
  std::string errors;    // what a script writes on standard error
  std::string madeFile;  // a file the run extracts, "" for none
};

TEST(BriskoutManual, EveryExampleRunsAsShown) {
  const std::string demo = Demo();
  ASSERT_FALSE(demo.empty());
  const std::vector<Example> examples = {
      {"DESCRIPTION", 0, Where::kFirstLine, "DEMO.QXF", "", ""},
      {"OPTIONS", 0, Where::kSomeLine, "DEMO.QXF", "", ""},
      {"OPTIONS", 1, Where::kLastLine, "DEMO.QXF", "", ""},
      // The script tells a failed run from a good one.
      {"EXIT STATUS", 0, Where::kScript, "", "extraction failed\n", ""},
      {"EXIT STATUS", 0, Where::kScript, "DATA.QXF", "", "README.TXT"},
      // The archive's files go into the new directory only.
      {"DAMAGED OR HOSTILE ARCHIVES", 0, Where::kScript, "UNKNOWN.QXF", "", "new/README.TXT"},
  };
  const std::string briskout = BRISKOUT_EXECUTABLE;
  const std::string bin = briskout.substr(0, briskout.rfind('/'));
  for (const Example& example : examples) {
    SCOPED_TRACE(example.section + " " + std::to_string(example.display) + " " + example.archive);
    const std::vector<Display> displays = ManualDisplays("docs/man/briskout.1", example.section);
    ASSERT_LT(example.display, displays.size());
    const Display& display = displays[example.display];
    ScratchDirectory directory;
    if (!example.archive.empty()) directory.Put(example.archive, demo);
    const std::string command =
        example.where == Where::kScript ? AsShown(display) : "briskout DEMO /V </dev/null";
    const ProgramResult result = RunProgram(
        "/bin/sh", {"-c", "PATH=\"" + bin + ":$PATH\"\n" + command}, "", directory.Path());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::vector<std::string> lines = DosLines(result.output);
    ASSERT_EQ(display.size(), example.where == Where::kScript ? display.size() : 1u);
    switch (example.where) {
      case Where::kFirstLine: EXPECT_EQ(lines.front(), display[0]); break;
      case Where::kSomeLine:
        EXPECT_NE(std::find(lines.begin(), lines.end(), display[0]), lines.end()) << result.output;
        break;
      case Where::kLastLine: EXPECT_EQ(lines.back(), display[0]); break;
      case Where::kScript: EXPECT_EQ(result.errors, example.errors); break;
    }
    const std::map<std::string, std::string> files = directory.Files();
    if (!example.madeFile.empty()) {
      EXPECT_EQ(files.count(example.madeFile), 1u) << command;
    }
    // Nothing but the archive and, for a script, what it extracts.
    const std::size_t extracted = example.madeFile.empty() ? 0 : 12;
    EXPECT_EQ(files.size(), (example.archive.empty() ? 0 : 1) + extracted) << command;
  }
}

}  // namespace
}  // namespace briskout::testing
