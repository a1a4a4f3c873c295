/*
 * Walks the arguments against the commands and options already registered in the CLI11 app, and
 * builds the text of the first mistake met. FindMistake has CheckOptions read qxf's own options up
 * to the first plain word, looks that word up as a command, then has CheckOptions read the rest
 * against that command's options. Both levels share Nearest, which ranks candidates by Distance,
 * for their suggestions. Nothing is parsed or changed here, and no state outlives a call.
 */
#include "qxf/command_mistakes.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "qxf/archive_words.h"
#include "qxf/code_page_437.h"

namespace briskout::qxf {

namespace {

// The edits (a letter put in, left out or changed, two letters swapped)
// from one word to another.
std::size_t Distance(std::string_view from, std::string_view to) {
  // d[i][j] holds the edits from the first i letters of `from` to the first j of `to`. The extra
  // row and column stand for the empty prefix, so empty words need no special case.
  std::vector<std::vector<std::size_t>> d(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
  for (std::size_t i = 0; i <= from.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= to.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    for (std::size_t j = 1; j <= to.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
      // Two neighbours swapped cost one edit instead of two changes: for "lsit" and "list",
      // d[3][3] becomes d[1][1] + 1 = 1.
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[from.size()][to.size()];
}

// The word of `choices` nearest to `word`, when one is near enough to be
// what was meant: a third of its letters wrong at most, or `word` begins it.
std::optional<std::string> Nearest(const std::string& word,
                                   const std::vector<std::string>& choices) {
  std::optional<std::string> best;
  std::size_t bestDistance = 0;
  for (const std::string& choice : choices) {
    // A choice that begins with `word` counts as distance 0, however many letters are missing.
    const std::size_t distance = choice.rfind(word, 0) == 0 ? 0 : Distance(word, choice);
    // The comparison is strict, so among equally near choices the first one stays.
    if (!best || distance < bestDistance) {
      best = choice;
      bestDistance = distance;
    }
  }
  // The limit comes from the choice's length, not the typed word's: 2 edits for "extract" (7 / 3),
  // and still 1 for "cat".
  if (best && bestDistance <= std::max<std::size_t>(1, best->size() / 3)) return best;
  return std::nullopt;
}

std::string CommandList(const CLI::App& app) {
  std::string list;
  // The filter that accepts everything asks for the registered commands; without a filter CLI11
  // gives only those already parsed, and nothing has been parsed yet.
  const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i != 0) list += i + 1 == commands.size() ? " and " : ", ";
    list += commands[i]->get_name();
  }
  return list;
}

// check_name also accepts aliases, so messages take the full name from the command found.
const CLI::App* FindCommand(const CLI::App& app, const std::string& word) {
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (command->check_name(word)) return command;
  }
  return nullptr;
}

// What another extractor's option does in qxf.
std::optional<std::string> Habit(const std::string& command, const std::string& option) {
  if (command != "extract") return std::nullopt;
  if (option == "-d") return "to extract into a directory, use -C DIR";
  if (option == "-o") return "to replace existing files, use -f";
  if (option == "-p") return "to write members to standard output, use qxf cat";
  return std::nullopt;
}

// The option of `command` that `name` ("-x" or "--exclude") names.
const CLI::Option* FindOption(const CLI::App& command, const std::string& name) {
  for (const CLI::Option* option : command.get_options()) {
    // CLI11 keeps names without their dashes, long and short apart: "--exclude" is sought as
    // "exclude" among the long names, "-x" as "x" among the short ones.
    const auto& names = name.size() > 2 ? option->get_lnames() : option->get_snames();
    if (std::find(names.begin(), names.end(), name.substr(name.size() > 2 ? 2 : 1)) !=
        names.end()) {
      return option;
    }
  }
  return nullptr;
}

// `where` is empty for qxf's own options and "extract: " for those of extract; it also decides
// which help the last line points to.
std::string Unknown(const CLI::App& command, const std::string& where, const std::string& name) {
  std::string message = "qxf: " + where + "unknown option " + EscapeControls(name);
  if (const auto habit = Habit(command.get_name(), name)) {
    message += "; " + *habit;
  } else if (name.rfind("--", 0) == 0) {
    // One letter is as near to one as to another: only long names are
    // suggested.
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
      // The dashes are put back because `name` has them too; they count towards the length that
      // sets Nearest's limit.
      for (const std::string& longName : option->get_lnames()) names.push_back("--" + longName);
    }
    if (const auto nearest = Nearest(name, names)) message += "; did you mean " + *nearest + "?";
  }
  const std::string help = where.empty() ? "qxf help" : "qxf help " + command.get_name();
  return message + "\nTry '" + help + "'.";
}

// The options among `words` (from `first` on) that `command` does not
// have; `next` receives where its other words begin.
std::optional<std::string> CheckOptions(const CLI::App& command, const std::string& where,
                                        const std::vector<std::string>& words, std::size_t first,
                                        std::size_t& next, bool stopAtWord) {
  for (std::size_t i = first; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    // A lone "-" is a plain word, not an option.
    if (word.size() < 2 || word[0] != '-') {
      if (stopAtWord) {
        next = i;
        return std::nullopt;
      }
      continue;
    }
    if (word[1] == '-') {
      const std::string name = word.substr(0, word.find('='));
      const CLI::Option* option = FindOption(command, name);
      if (option == nullptr) return Unknown(command, where, name);
      // The value is the next word and is stepped over, so that one beginning with a dash is not
      // taken for an option.
      if (option->get_items_expected_min() > 0 && word.find('=') == std::string::npos) ++i;
      continue;
    }
    // -abc: flags one after another, or an option and its value.
    for (std::size_t j = 1; j < word.size(); ++j) {
      const std::string name = std::string("-") + word[j];
      const CLI::Option* option = FindOption(command, name);
      if (option == nullptr) return Unknown(command, where, j == 1 ? word.substr(0, 2) : name);
      if (option->get_items_expected_min() > 0) {
        // With -f a flag and -C taking a value, "-fC out" steps over "out", while in "-fCout" the
        // rest of the word is the value.
        if (j + 1 == word.size()) ++i;
        break;
      }
    }
  }
  next = words.size();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindMistake(const CLI::App& app,
                                       const std::vector<std::string>& arguments) {
  std::size_t at = 0;
  // `at` becomes the index of the first plain word, or arguments.size() when there is none.
  if (auto mistake = CheckOptions(app, "", arguments, 0, at, true)) return mistake;
  if (at == arguments.size()) {
    // Only qxf's own options: --version and --help need no command.
    const bool answered = std::any_of(arguments.begin(), arguments.end(), [](const std::string& w) {
      return w == "--version" || w == "-h" || w == "--help";
    });
    if (answered) return std::nullopt;
    return "qxf: name a command: " + CommandList(app) + "\nTry 'qxf help'.";
  }
  const std::string& word = arguments[at];
  if (const CLI::App* command = FindCommand(app, word)) {
    std::size_t rest = 0;
    // Here plain words do not stop the check, so options after file names are checked too.
    return CheckOptions(*command, command->get_name() + ": ", arguments, at + 1, rest, false);
  }
  if (EndsInQxf(word)) {
    return "qxf: " + EscapeControls(word) +
           " is not a command; to see what the archive holds, use qxf list " +
           EscapeControls(word) + "\nTry 'qxf help'.";
  }
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  std::string message = "qxf: unknown command " + EscapeControls(word);
  if (const auto nearest = Nearest(word, names)) {
    message += "; did you mean " + *nearest + "?";
  } else {
    message += "; the commands are " + CommandList(app);
  }
  return message + "\nTry 'qxf help'.";
}

}  // namespace briskout::qxf
