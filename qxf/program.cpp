/*
 * Turns the arguments into a session, runs the one command chosen and returns the worst outcome
 * that the session's report has noted. A parse that yields no options ends before a session
 * exists, with the parser's own status. The commands share the session, so the names sorted here
 * reach them through its options. Requests that cannot be carried out are reported and returned
 * before the command is started.
 */
#include "qxf/program.h"

#include "platform/posix_console.h"
#include "qxf/archive_words.h"
#include "qxf/command_line.h"
#include "qxf/commands.h"
#include "qxf/json_fields.h"
#include "qxf/member_selection.h"
#include "qxf/session.h"

namespace briskout::qxf {

int RunQxf(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (!parsed.options) {
    if (!parsed.usageDocumentFor.empty()) {
      platform::WriteToConsole(1, UsageErrorDocument(parsed.usageDocumentFor, parsed.usageMessage));
    }
    return parsed.exitStatus;
  }
  Session session(std::move(*parsed.options));
  Options& options = session.options;
  if (options.command != Command::List && options.command != Command::Mount &&
      options.command != Command::Scan) {
    // Copied before the sort, which is handed options.archives itself; MembersInOrder needs the
    // words as they stood before it.
    const std::vector<std::string> words = options.archives;
    SortArchivesAndPatterns(session.dos, options.archives, options.patterns);
    options.members = MembersInOrder(words, options.patterns, options.exact);
  }
  // The copies are copies of one archive.
  if (!options.also.empty() && options.archives.size() != 1) {
    const std::string what = "--also gives copies of one archive: name one archive to salvage";
    session.report.Archive("--also", what, Outcome::Failed);
    if (options.json) {
      platform::WriteToConsole(
          1, UsageErrorDocument(options.command == Command::Test ? "test" : "extract", what));
    }
    // Outcome::Failed has been noted above, so this returns 2 and no archive is opened by a
    // command.
    return session.report.ExitStatus();
  }
  if (options.command == Command::Cat && options.members.empty()) {
    session.report.Archive("cat", "name the members to write after the archive", Outcome::Failed);
    return session.report.ExitStatus();
  }
  switch (session.options.command) {
    case Command::List: RunList(session); break;
    case Command::Extract: RunExtract(session); break;
    case Command::Test: RunTest(session); break;
    case Command::Cat: RunCat(session); break;
    case Command::Mount: RunMount(session); break;
    case Command::Scan: RunScan(session); break;
  }
  return session.report.ExitStatus();
}

}  // namespace briskout::qxf
