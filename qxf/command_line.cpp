#include "qxf/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "qxf/code_page_437.h"
#include "qxf/command_mistakes.h"

namespace briskout::qxf {

namespace {

// The options that every subcommand takes, and qxf itself before one.
void AddCommonOptions(CLI::App& command, Options& options) {
  command.add_flag("-q,--quiet", options.quiet, "Print nothing but errors");
  command.add_flag("-v,--verbose", options.verbose, "Print a line for each member as it is done");
  command.set_version_flag("--version", VersionText());
}

// extract, test, cat and mount decode.
void AddJobs(CLI::App& command, Options& options) {
  command
      .add_option("-j,--jobs", options.jobs,
                  "Decode a large LZW member on N threads (default: the cores available; for "
                  "extract, one fewer)")
      ->type_name("N")
      ->check(CLI::Range(1u, kMostJobs));
}

// -x takes one pattern each time it is given, and only the word after it,
// as it was typed.
void AddMemberSelection(CLI::App& command, Options& options) {
  command
      .add_option("-x,--exclude", options.excludes,
                  "Leave out the members matching PATTERN (one each time)")
      ->type_name("PATTERN")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// --exact takes one name each time, the word after it as it was typed; the
// words are kept here until the parse shows where each stood.
void AddExact(CLI::App& command, std::vector<std::string>& exact) {
  command
      .add_option("--exact", exact, "Also the member named exactly NAME: no pattern, case counts")
      ->type_name("NAME")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The --exact names of `command`, each with the number of its positional
// words before it.
std::vector<ExactName> ExactNames(const CLI::App& command, const std::vector<std::string>& exact) {
  std::vector<ExactName> names;
  std::size_t positional = 0;
  for (const CLI::Option* option : command.parse_order()) {
    if (option->get_positional()) {
      ++positional;
    } else if (option->get_name() == "--exact" && names.size() < exact.size()) {
      names.push_back({exact[names.size()], positional});
    }
  }
  return names;
}

// Every word reaches qxf as it was typed. CLI11 takes a word of the form
// "[...]" given to a list of values as a list of its own, "[a,b]" as a and
// b, "[ab]" as ab: such words are handed to it as a stand-in that it leaves
// alone, and put back after. So are the words after "--", which end the
// options: each is an archive or a pattern, whatever it begins with.
constexpr char kStandIn = '\x1f';

std::vector<std::string> WithStandIns(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.reserve(arguments.size());
  bool options = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (options && arguments[i] == "--") {
      options = false;
      continue;
    }
    // A word that itself begins with the stand-in's mark is stood in too, so
    // that putting back never reads a typed word as a stand-in.
    const bool standIn = !options || (!arguments[i].empty() && (arguments[i].front() == '[' ||
                                                                arguments[i].front() == kStandIn));
    words.push_back(standIn ? kStandIn + std::to_string(i) : arguments[i]);
  }
  return words;
}

void PutBack(const std::vector<std::string>& arguments, std::string& word) {
  if (word.size() > 1 && word.front() == kStandIn) word = arguments.at(std::stoul(word.substr(1)));
}

// CLI11's message, with each stand-in it quotes put back as typed.
std::string PutBackInMessage(const std::vector<std::string>& arguments, const std::string& text) {
  std::string message;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t end = i + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (text[i] != kStandIn || end == i + 1) {
      message += text[i];
      continue;
    }
    const std::size_t index = std::stoul(text.substr(i + 1, end - i - 1));
    message += index < arguments.size() ? arguments[index] : text.substr(i, end - i);
    i = end - 1;
  }
  return message;
}

void PutBack(const std::vector<std::string>& arguments, Options& options) {
  for (auto* words : {&options.archives, &options.patterns, &options.excludes,
                      &options.mountOptions, &options.also}) {
    for (std::string& word : *words) PutBack(arguments, word);
  }
  PutBack(arguments, options.directory);
  for (ExactName& exact : options.exact) PutBack(arguments, exact.name);
}

CLI::Option* AddSalvage(CLI::App& command, Options& options) {
  return command.add_flag(
      "--salvage", options.salvage,
      "Get back what a damaged archive still holds: look past a broken chain, decode past damage");
}

// --also takes one copy each time it is given, the word after it as it was
// typed; only with --salvage.
void AddAlso(CLI::App& command, Options& options, CLI::Option* salvage) {
  command
      .add_option("--also", options.also,
                  "With --salvage: COPY is another copy of the archive; each damaged part is "
                  "taken from a copy where it holds up (one copy each time)")
      ->type_name("COPY")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->needs(salvage);
}

void AddJson(CLI::App& command, Options& options, const char* what) {
  command.add_flag("--json", options.json, what);
}

// The command that the arguments name, if any: the first word that is not
// one of the options that may stand before it.
CLI::App* NamedCommand(CLI::App& app, const std::vector<std::string>& arguments) {
  for (const std::string& word : arguments) {
    if (word == "-q" || word == "--quiet" || word == "-v" || word == "--verbose") continue;
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
      if (command->check_name(word)) return command;
    }
    return nullptr;
  }
  return nullptr;
}

// Whether --json stands among the arguments, before any "--".
bool AsksForJson(const std::vector<std::string>& arguments) {
  for (const std::string& word : arguments) {
    if (word == "--") return false;
    if (word == "--json") return true;
  }
  return false;
}

CLI::App* AddList(CLI::App& app, Options& options) {
  CLI::App* list = app.add_subcommand("list", "List the members of archives");
  list->alias("l");
  list->add_option("ARCHIVE", options.archives, "Archive to list; - reads standard input")
      ->required();
  list->add_flag("-l,--long", options.longListing,
                 "Also show each member's method, packed size and ratio");
  AddJson(*list, options, "Print one JSON document describing every archive and member");
  AddSalvage(*list, options);
  AddCommonOptions(*list, options);
  return list;
}

CLI::App* AddExtract(CLI::App& app, Options& options, std::vector<std::string>& exact) {
  CLI::App* extract = app.add_subcommand("extract", "Extract members into a directory");
  extract->alias("x");
  extract
      ->add_option("ARCHIVE", options.archives,
                   "Archives to extract (- reads standard input), and patterns of the members "
                   "to extract (shell patterns, any case)")
      ->required();
  extract
      ->add_option("-C,--directory", options.directory, "Extract into DIR, made when it is missing")
      ->type_name("DIR");
  extract->add_flag("--each", options.each,
                    "Extract each archive into a directory of its own name, without .QXF");
  extract->add_flag("--dry-run", options.dryRun,
                    "Say what would become of each member, and write nothing");
  AddMemberSelection(*extract, options);
  AddExact(*extract, exact);
  // At most one policy: a second one is a usage error.
  const auto choose = [&options](Overwrite policy) {
    return [&options, policy] {
      if (options.overwrite != Overwrite::Ask && options.overwrite != policy) {
        throw CLI::ValidationError("only one of -f, -n, -u and --freshen may be given");
      }
      options.overwrite = policy;
    };
  };
  extract->add_flag_callback("-f,--force", choose(Overwrite::Force), "Replace existing files");
  extract->add_flag_callback("-n,--no-clobber", choose(Overwrite::Never),
                             "Never replace an existing file, and never ask");
  extract->add_flag_callback("-u,--update", choose(Overwrite::Update),
                             "Extract members newer than their file, or whose file is missing");
  extract->add_flag_callback("--freshen", choose(Overwrite::Freshen),
                             "Extract only members newer than an existing file");
  extract->add_flag("-L,--lowercase", options.lowercase, "Write file names in lower case");
  extract->add_flag("-a,--text", options.text,
                    "Convert text members for Linux (line ends, code page 437)");
  AddAlso(*extract, options, AddSalvage(*extract, options));
  AddJson(*extract, options, "Print one JSON document: every member, what became of it and why");
  AddJobs(*extract, options);
  AddCommonOptions(*extract, options);
  return extract;
}

CLI::App* AddTest(CLI::App& app, Options& options, std::vector<std::string>& exact) {
  CLI::App* test = app.add_subcommand("test", "Check that every member decodes, writing nothing");
  test->alias("t");
  test->add_option("ARCHIVE", options.archives,
                   "Archives to test (- reads standard input), and patterns of the members to "
                   "test")
      ->required();
  AddExact(*test, exact);
  AddAlso(*test, options, AddSalvage(*test, options));
  AddJson(*test, options, "Print one JSON document: every member and what its test found");
  AddJobs(*test, options);
  AddCommonOptions(*test, options);
  return test;
}

CLI::App* AddCat(CLI::App& app, Options& options, std::vector<std::string>& exact) {
  CLI::App* cat = app.add_subcommand("cat", "Write members' data to standard output");
  cat->alias("p");
  cat->add_option("ARCHIVE", options.archives,
                  "Archives to read (- reads standard input), and the members to write (shell "
                  "patterns, any case)")
      ->required();
  cat->add_flag("-a,--text", options.text,
                "Convert text members for Linux (line ends, code page 437)");
  AddExact(*cat, exact);
  AddJobs(*cat, options);
  AddCommonOptions(*cat, options);
  return cat;
}

CLI::App* AddMount(CLI::App& app, Options& options) {
  CLI::App* mount = app.add_subcommand("mount", "Mount archives read-only as a directory (FUSE)");
  mount
      ->add_option("ARCHIVE", options.archives,
                   "Archives to mount, then the directory to mount them on (MOUNTPOINT)")
      ->required()
      ->expected(2, -1);
  mount->add_flag("-f,--foreground", options.foreground, "Stay in the foreground; Ctrl-C unmounts");
  mount
      ->add_option("-o", options.mountOptions,
                   "Mount options, separated by commas: cache=SIZE, comment, noxattr, allow_other")
      ->type_name("OPTIONS")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  AddSalvage(*mount, options);
  AddJobs(*mount, options);
  AddCommonOptions(*mount, options);
  return mount;
}

CLI::App* AddScan(CLI::App& app, Options& options) {
  CLI::App* scan = app.add_subcommand(
      "scan", "List the archives found in any file: a disk image, archives one after another");
  scan->add_option("FILE", options.archives, "Files to look through")->required();
  scan->add_flag("--json", options.json, "Print one JSON document describing every file");
  AddCommonOptions(*scan, options);
  return scan;
}

}  // namespace

std::string QxfVersion() { return QXF_VERSION; }

std::string VersionText() { return "qxf " + QxfVersion(); }

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> exact;
  CLI::App app("qxf: lists, tests and extracts .QXF archives", "qxf");
  AddCommonOptions(app, options);
  app.require_subcommand(1, 1);
  const std::pair<CLI::App*, Command> commands[] = {
      {AddList(app, options), Command::List},
      {AddExtract(app, options, exact), Command::Extract},
      {AddTest(app, options, exact), Command::Test},
      {AddCat(app, options, exact), Command::Cat},
      {AddMount(app, options), Command::Mount},
      {AddScan(app, options), Command::Scan},
  };

  ParsedCommandLine parsed;
  // qxf help [COMMAND].
  const auto firstWord =
      std::find_if(arguments.begin(), arguments.end(),
                   [](const std::string& word) { return word.rfind('-', 0) != 0; });
  if (firstWord != arguments.end() && *firstWord == "help") {
    if (firstWord + 1 == arguments.end()) {
      std::cout << app.help();
      return parsed;
    }
    for (const auto& [command, which] : commands) {
      if (command->check_name(firstWord[1])) {
        std::cout << command->help();
        return parsed;
      }
    }
  }
  const std::vector<std::string> withoutHelp =
      firstWord != arguments.end() && *firstWord == "help"
          ? std::vector<std::string>(firstWord + 1, arguments.end())
          : arguments;
  // A script that asked for JSON gets its document of a usage error all
  // the same.
  const auto usageError = [&](std::string message) {
    const CLI::App* command = NamedCommand(app, arguments);
    if (command != nullptr && command->get_option_no_throw("--json") != nullptr &&
        AsksForJson(arguments)) {
      parsed.usageDocumentFor = command->get_name();
      parsed.usageMessage = std::move(message);
    }
    parsed.exitStatus = 2;
    return parsed;
  };
  if (const auto mistake = FindMistake(app, withoutHelp)) {
    std::cerr << *mistake << '\n';
    // Its first line, without "qxf: ".
    std::string message = mistake->substr(0, mistake->find('\n'));
    if (message.rfind("qxf: ", 0) == 0) message.erase(0, 5);
    return usageError(message);
  }

  // CLI11 takes the arguments last first.
  const std::vector<std::string> words = WithStandIns(arguments);
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help of the subcommand it follows, if any.
    std::cout << app.help();
    return parsed;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return parsed;
  } catch (const CLI::CallForVersion&) {
    std::cout << VersionText() << '\n';
    return parsed;
  } catch (const CLI::ParseError& error) {
    // The message may quote what was typed.
    const std::string message = PutBackInMessage(arguments, error.what());
    std::cerr << "qxf: " << EscapeControls(message)
              << "\nTry 'qxf --help' or 'qxf COMMAND --help'.\n";
    return usageError(message);
  }
  for (const auto& [command, which] : commands) {
    if (command->parsed()) {
      options.command = which;
      options.exact = ExactNames(*command, exact);
    }
  }
  PutBack(arguments, options);
  // mount's last word is the mount point.
  if (options.command == Command::Mount) {
    options.mountpoint = options.archives.back();
    options.archives.pop_back();
  }
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace briskout::qxf
