// The README's commands run as a reader would type them: each section as
// one shell script in a fresh directory that holds examples/DEMO.QXF, the
// programs on PATH. A command of a ```sh block must succeed; a "$ " line of
// a transcript must print what the README shows under it.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/mount_process.h"
#include "tests/support/run_program.h"

namespace briskout::testing {
namespace {

struct Section {
  std::string title;
  std::string script;
  std::vector<std::string> commands;               // each transcript's "$ " line, in turn
  std::vector<std::vector<std::string>> expected;  // the lines shown under each
  bool mounts = false;
};

// Build, install and packaging commands are not a reader's examples of use.
bool IsBuildCommand(const std::string& line) {
  for (const char* start : {"cmake ", "sudo ", "cd build", "build/"}) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

std::vector<Section> ReadmeSections(const std::vector<std::string>& titles) {
  std::ifstream readme(std::string(BRISKOUT_SOURCE_DIR) + "/README.md");
  std::vector<Section> sections;
  Section* section = nullptr;
  enum class Block { kNone, kCommands, kTranscript } block = Block::kNone;
  for (std::string line; std::getline(readme, line);) {
    if (block == Block::kNone && line.rfind("## ", 0) == 0) {
      section = nullptr;
      for (const std::string& title : titles) {
        if (line == "## " + title) section = &sections.emplace_back(Section{title, {}, {}, {}});
      }
      continue;
    }
    if (section == nullptr) continue;
    if (line.rfind("```", 0) == 0) {
      if (block != Block::kNone) {
        block = Block::kNone;
      } else {
        block = line == "```sh" ? Block::kCommands : Block::kTranscript;
      }
      continue;
    }
    if (block == Block::kCommands && !line.empty() && !IsBuildCommand(line)) {
      if (line.find("qxf mount") != std::string::npos) section->mounts = true;
      std::string quoted;
      for (const char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      // On a line of its own: the command may end in a comment.
      section->script += line + "\n[ $? = 0 ] || echo '@@failed: " + quoted + "'\n";
    } else if (block == Block::kTranscript) {
      if (line.rfind("$ ", 0) == 0) {
        // The mark keeps the status for a command that shows it ("echo $?").
        section->script += "status=$?; echo @@" + std::to_string(section->commands.size()) +
                           "; (exit $status)\n" + line.substr(2) + "\n";
        section->commands.push_back(line.substr(2));
        section->expected.emplace_back();
      } else if (!section->expected.empty()) {
        section->expected.back().push_back(line);
      }
    }
  }
  return sections;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> result;
  for (std::string word; words >> word;) result.push_back(word);
  return result;
}

// A line of `ls -l` shows whoever runs it as the owner and, for a file just
// touched, the time of the run: those fields are not compared.
bool SameLine(const std::string& shown, const std::string& printed) {
  if (shown == printed) return true;
  if (shown.rfind("-rw", 0) != 0) return false;
  const std::vector<std::string> a = Words(shown);
  const std::vector<std::string> b = Words(printed);
  if (a.size() != 9 || b.size() != 9) return false;
  const bool now = a[7].find(':') != std::string::npos;
  for (const std::size_t field : {0u, 1u, 4u, 5u, 6u, 7u, 8u}) {
    if (now && field >= 5 && field <= 7) continue;
    if (a[field] != b[field]) return false;
  }
  return true;
}

// Whether `printed` is what `shown` shows, a line "..." standing for any
// lines.
bool Matches(const std::vector<std::string>& shown, std::size_t s,
             const std::vector<std::string>& printed, std::size_t p) {
  if (s == shown.size()) return p == printed.size();
  if (shown[s] == "...") {
    for (std::size_t skip = p; skip <= printed.size(); ++skip) {
      if (Matches(shown, s + 1, printed, skip)) return true;
    }
    return false;
  }
  return p < printed.size() && SameLine(shown[s], printed[p]) &&
         Matches(shown, s + 1, printed, p + 1);
}

TEST(Readme, EveryExampleRunsAsShown) {
  const std::vector<Section> sections =
      ReadmeSections({"Quick start", "A short tour of qxf", "A short tour of briskout"});
  ASSERT_EQ(sections.size(), 3u);
  const std::string qxf = QXF_EXECUTABLE;
  const std::string briskout = BRISKOUT_EXECUTABLE;
  const std::string path =
      qxf.substr(0, qxf.rfind('/')) + ":" + briskout.substr(0, briskout.rfind('/')) + ":$PATH";
  std::ifstream demo(std::string(BRISKOUT_SOURCE_DIR) + "/examples/DEMO.QXF", std::ios::binary);
  const std::string demoBytes((std::istreambuf_iterator<char>(demo)),
                              std::istreambuf_iterator<char>());
  ASSERT_FALSE(demoBytes.empty());
  for (const Section& section : sections) {
    SCOPED_TRACE(section.title);
    if (section.mounts && !WhyNoMounts().empty()) {
      std::cout << "[ note ] " << section.title << " not run: " << WhyNoMounts() << '\n';
      continue;
    }
    ScratchDirectory directory;
    directory.Put("examples/DEMO.QXF", demoBytes);
    const ProgramResult result =
        RunProgram("/bin/sh",
                   {"-c", "HOME=\"$PWD\" PATH=\"" + path + "\" COLUMNS=80; exec 2>&1\n" +
                              // ls in columns, as on the terminal the README shows.
                              "ls() { command ls -C \"$@\"; }\n" + section.script},
                   "", directory.Path(), 60);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.output.find("@@failed"), std::string::npos) << result.output;
    // The output of each transcript command, after its mark.
    std::vector<std::vector<std::string>> printed;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      // briskout ends its lines with CR LF, as DOS did.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "@@" + std::to_string(printed.size())) {
        printed.emplace_back();
      } else if (!printed.empty()) {
        printed.back().push_back(line);
      }
    }
    ASSERT_EQ(printed.size(), section.commands.size()) << result.output;
    for (std::size_t i = 0; i < section.commands.size(); ++i) {
      std::string got;
      for (const std::string& line : printed[i]) got += line + "\n";
      EXPECT_TRUE(Matches(section.expected[i], 0, printed[i], 0))
          << "$ " << section.commands[i] << "\nprinted:\n"
          << got;
    }
  }
}

}  // namespace
}  // namespace briskout::testing
