// qxf's options and JSON fields are written down in more than one place:
// the parser (what `qxf COMMAND --help` shows), the manual page and the
// bash completion; the JSON that the program writes and the manual's
// account of it. These tests hold them against each other, option name for
// option name and field for field, and say what to add where when one of
// them has moved alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/archive_layout.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using Json = nlohmann::json;
using Names = std::set<std::string>;

const std::string kManual = std::string(BRISKOUT_SOURCE_DIR) + "/docs/man/qxf.1";
const std::string kCompletion = std::string(BRISKOUT_SOURCE_DIR) + "/completion/qxf";

// The commands, "" standing for qxf before any command.
const std::vector<std::string> kCommands = {"", "list", "extract", "test", "cat", "scan"};

std::string Shown(const std::string& command) { return command.empty() ? "qxf" : "qxf " + command; }

std::string Joined(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// A line of roff as text: "\-" is "-", fonts and other escapes dropped.
std::string RoffText(const std::string& line) {
  std::string text = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\\(aq)"), "'");
}

// Every option name (-x, --name) in a piece of text.
Names OptionNames(const std::string& text) {
  Names names;
  static const std::regex option(R"((^|[\s,"(])(--?[A-Za-z][A-Za-z0-9-]*))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[2]);
  }
  return names;
}

// The options that `qxf COMMAND --help` lists: the parser's own account.
Names HelpOptions(const std::string& command) {
  std::vector<std::string> arguments;
  if (!command.empty()) arguments.push_back(command);
  arguments.push_back("--help");
  const ProgramResult help = RunProgram(QXF_EXECUTABLE, arguments, "", ".");
  EXPECT_EQ(help.exitCode, 0) << help.errors;
  Names names;
  std::istringstream lines(help.output);
  bool inOptions = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != ' ') inOptions = line == "Options:";
    // "  -j,--jobs N:UINT ...": the names stand first, before a blank.
    if (inOptions && line.rfind("  -", 0) == 0) {
      std::string first = line.substr(2, line.find(' ', 2) - 2);
      std::replace(first.begin(), first.end(), ',', ' ');
      const Names found = OptionNames(first);
      names.insert(found.begin(), found.end());
    }
  }
  return names;
}

// The options of each command in the manual's OPTIONS section: each .SS
// names the commands it is for ("Every command" is for all of them, qxf
// alone included), and the line after each .TP names its options.
std::map<std::string, Names> ManualOptions() {
  std::map<std::string, Names> options;
  std::ifstream page(kManual);
  bool inOptions = false;
  std::vector<std::string> commands;
  bool tagLine = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (line.rfind(".SS ", 0) == 0) {
      const std::string heading = RoffText(line.substr(4));
      commands.clear();
      for (const std::string& command : kCommands) {
        const bool named =
            heading == "Every command" ||
            (!command.empty() &&
             std::regex_search(heading, std::regex("(^|[ ,])" + command + "($|[ ,])")));
        if (named) commands.push_back(command);
      }
    } else if (line == ".TP") {
      tagLine = true;
    } else if (tagLine) {
      tagLine = false;
      for (const std::string& command : commands) {
        const Names found = OptionNames(RoffText(line));
        options[command].insert(found.begin(), found.end());
      }
    }
  }
  return options;
}

// What the completion offers after "qxf COMMAND -", as bash would ask it.
Names CompletionOptions(const std::string& command) {
  const std::string words = command.empty() ? "qxf -" : "qxf " + command + " -";
  const std::string script = "source '" + kCompletion + "' && COMP_WORDS=(" + words +
                             ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && COMP_LINE='" + words +
                             "' && COMP_POINT=${#COMP_LINE} && _qxf qxf - 2>/dev/null; "
                             "printf '%s\\n' \"${COMPREPLY[@]}\"";
  const ProgramResult run = RunProgram("/bin/bash", {"-c", script}, "", ".");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return OptionNames(run.output);
}

Names Missing(const Names& from, const Names& in) {
  Names missing;
  for (const std::string& name : from) {
    if (!in.contains(name)) missing.insert(name);
  }
  return missing;
}

// The parser is the truth: the manual and the completion follow it, each
// in both directions.
TEST(QxfOptionLists, HelpManualAndCompletionNameTheSameOptions) {
  const std::map<std::string, Names> manual = ManualOptions();
  for (const std::string& command : kCommands) {
    SCOPED_TRACE(Shown(command));
    const Names help = HelpOptions(command);
    ASSERT_FALSE(help.empty());
    const Names documented = manual.contains(command) ? manual.at(command) : Names{};
    const Names completed = CompletionOptions(command);
    const std::string section = command.empty() ? "Every command" : command;
    const std::string completionCase =
        command.empty() ? "the list of options before a command in _qxf"
                        : "the options of the '" + command + " | ...)' case of _qxf";
    if (Names missing = Missing(help, documented); !missing.empty()) {
      ADD_FAILURE() << Shown(command) << " --help offers " << Joined(missing)
                    << ", which docs/man/qxf.1 does not: add a .TP entry for each under .SS "
                    << section << " (or a .SS that names " << section << ") in the OPTIONS section";
    }
    if (Names extra = Missing(documented, help); !extra.empty()) {
      ADD_FAILURE() << "docs/man/qxf.1 documents " << Joined(extra) << " for " << Shown(command)
                    << ", which " << Shown(command)
                    << " --help does not offer: add each to the command line in "
                       "qxf/command_line.cpp, or take its .TP entry out of the manual";
    }
    if (Names missing = Missing(help, completed); !missing.empty()) {
      ADD_FAILURE() << Shown(command) << " --help offers " << Joined(missing)
                    << ", which completion/qxf does not complete: add each to " << completionCase;
    }
    if (Names extra = Missing(completed, help); !extra.empty()) {
      ADD_FAILURE() << "completion/qxf completes " << Joined(extra) << " for " << Shown(command)
                    << ", which " << Shown(command)
                    << " --help does not offer: add each to the command line in "
                       "qxf/command_line.cpp, or take it out of "
                    << completionCase;
    }
  }
}

// Every key of every object in `json`, however deep.
void CollectKeys(const Json& json, Names& keys) {
  if (json.is_object()) {
    for (const auto& [key, value] : json.items()) {
      keys.insert(key);
      CollectKeys(value, keys);
    }
  } else if (json.is_array()) {
    for (const Json& element : json) CollectKeys(element, keys);
  }
}

// The bold words of the manual's section JSON OUTPUT, as words: its
// fields, and the values that it names.
Names JsonSectionBoldWords() {
  Names words;
  std::ifstream page(kManual);
  bool inside = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) inside = line == ".SH JSON OUTPUT";
    if (!inside) continue;
    // .B sets its words in bold; .BR and .RB alternate bold and roman.
    std::istringstream macro(line);
    std::string name;
    macro >> name;
    if (name != ".B" && name != ".BR" && name != ".RB") continue;
    // An argument in quotes is one argument, blanks and all.
    bool boldWord = name != ".RB";
    for (std::string word; macro >> std::quoted(word); boldWord = name == ".B" || !boldWord) {
      if (boldWord) words.insert(RoffText(word));
    }
  }
  return words;
}

// The values of the schema (its enums and consts): words of the manual
// that name no field.
void CollectValues(const Json& schema, Names& values) {
  if (schema.is_object()) {
    for (const auto& [key, value] : schema.items()) {
      if (key == "enum") {
        for (const Json& item : value) {
          if (item.is_string()) values.insert(item.get<std::string>());
        }
      } else if (key == "const" && value.is_string()) {
        values.insert(value.get<std::string>());
      } else {
        CollectValues(value, values);
      }
    }
  } else if (schema.is_array()) {
    for (const Json& item : schema) CollectValues(item, values);
  }
}

// A bold word of the section that stands for a field: not an option, not a
// value of the schema, not an example or a name from elsewhere.
bool NamesAField(const std::string& word) {
  static const Names kNotFields = [] {
    std::ifstream file(std::string(BRISKOUT_SOURCE_DIR) + "/docs/qxf-json.schema.json");
    Names values;
    CollectValues(Json::parse(file), values);
    for (const char* other : {"null", "TZ", "mktime", "1", "1994-12-31T23:59:58+01:00"}) {
      values.insert(other);
    }
    return values;
  }();
  return !word.empty() && word[0] != '-' && word[0] != '\\' && !kNotFields.contains(word);
}

// An archive with a comment, a broken link, a damaged LZW member and one
// member found only by scanning: every field of both documents shows.
std::string DamagedArchive(std::size_t noiseAt = 2) {
  const std::string text = WordText(120 * 1024, 9);
  const std::vector<writer::Member> members = {
      writer::Member("A.TXT", "alpha"), writer::Member("BIG.TXT", text, writer::kLzwMethodByte),
      writer::Member("Z.TXT", "zed")};
  std::string bytes = writer::WriteArchive(writer::Archive("a comment", members));
  const std::vector<std::uint64_t> offsets = EntryOffsets(bytes);
  const std::string noise = RandomBytes(512, 3);
  bytes.replace(offsets[1] + (offsets[2] - offsets[1]) / noiseAt, noise.size(), noise);
  // The first link points three bytes short of the entry it led to.
  const auto next = static_cast<std::uint32_t>(offsets[1] - 3);
  for (unsigned b = 0; b < 4; ++b) bytes[offsets[0] + b] = static_cast<char>(next >> (8 * b));
  return bytes;
}

// Every field that the documents of these runs hold is named in JSON
// OUTPUT, and every field named there is written by one of them.
TEST(QxfOptionLists, TheManualNamesEveryJsonFieldAndNoOther) {
  const std::vector<std::vector<std::string>> runs = {
      {"list", "--json", "A.QXF", "MISSING.QXF"},
      {"list", "--json", "--salvage", "A.QXF"},
      {"test", "--json", "A.QXF", "NONE"},
      {"extract", "--json", "-C", "out", "A.QXF"},
      {"extract", "--salvage", "--json", "-C", "out", "A.QXF"},
      {"test", "--salvage", "--also", "B.QXF", "--json", "A.QXF"},
      {"extract", "--json", "--no-such-option"},
      {"scan", "--json", "A.QXF"},
  };
  // Some words are a field and a value at once (refused, and the outcomes
  // that the summary counts): any bold word names a field that is written,
  // and a word that is no value must be written.
  const Names bold = JsonSectionBoldWords();
  Names documented;
  for (const std::string& word : bold) {
    if (NamesAField(word)) documented.insert(word);
  }
  Names written;
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(Joined(Names(arguments.begin(), arguments.end())));
    ScratchDirectory directory;
    directory.Put("A.QXF", DamagedArchive());
    // A copy whose BIG.TXT is damaged elsewhere.
    directory.Put("B.QXF", DamagedArchive(7));
    const ProgramResult run = RunProgram(QXF_EXECUTABLE, arguments, "", directory.Path());
    Names keys;
    CollectKeys(Json::parse(run.output), keys);
    if (Names missing = Missing(keys, bold); !missing.empty()) {
      ADD_FAILURE() << "qxf " << arguments[0] << " --json writes the field(s) " << Joined(missing)
                    << ", which docs/man/qxf.1 does not name: add each, in bold (.B), with what it "
                       "holds, to JSON OUTPUT";
    }
    written.insert(keys.begin(), keys.end());
  }
  if (Names unwritten = Missing(documented, written); !unwritten.empty()) {
    ADD_FAILURE() << "docs/man/qxf.1 names the JSON field(s) " << Joined(unwritten)
                  << " in JSON OUTPUT, which qxf does not write: take them out there, or write "
                     "them in qxf/json_fields.cpp";
  }
}

}  // namespace
}  // namespace briskout::testing
