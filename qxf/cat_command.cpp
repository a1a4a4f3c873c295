// qxf cat: the data of the members named, to standard output and nothing
// else, in the order they stand in the archive.
#include <string>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/formatting.h"
#include "qxf/member_selection.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

void RunCat(Session& session) {
  const Options& options = session.options;
  ArchiveWalk walk(session, options.archives.front());
  if (!walk.Open()) return;
  MemberSelection selection(options.patterns, {});
  while (walk.Next()) {
    if (!selection.Selects(walk.StoredName())) continue;
    StandardOutputSink output(session.dos);
    TextSink text(output);
    archive::OutputSink& sink = options.text ? static_cast<archive::OutputSink&>(text) : output;
    const Outcome outcome = walk.Expand(sink, "to standard output");
    // Standard output carries the data, so -v speaks on standard error.
    if (outcome == Outcome::Done && options.verbose && !options.quiet) {
      session.report.Progress(
          walk.Shown() + (options.text && text.Converted() ? " (text, converted)" : ""), true);
    }
  }
  for (const std::string& pattern : selection.Unmatched()) {
    session.report.Member(walk.Path(), EscapeControls(pattern), "no member matches",
                          Outcome::Incomplete);
  }
}

}  // namespace briskout::qxf
