// qxf cat: the data of the members named, to standard output and nothing
// else, in the order the names are given; the members that one name (a
// pattern) matches come in the order of the archive. The archive is read
// once, forward, as a pipe allows: what the first name matches goes out at
// once, what later names match is held until the end.
#include <string>
#include <vector>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/member_selection.h"
#include "qxf/progress.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

void CatArchive(Session& session, const std::string& path, MemberSelection& selection) {
  const Options& options = session.options;
  ArchiveWalk walk(session, path);
  if (!walk.Open()) return;
  // held[i]: the data of the members that name i matches, for later.
  std::vector<std::string> held(options.patterns.size());
  StandardOutputSink output(session.dos);
  // A bar would run into the data on a terminal that shows them.
  constexpr int kStandardOutput = 1;
  Progress progress(session, walk.ArchiveSize(), !platform::HostDos::IsTerminal(kStandardOutput));
  while (walk.Next()) {
    const std::vector<std::size_t> names = selection.Matching(walk.StoredName());
    if (names.empty()) continue;
    const bool now = names.front() == 0;
    const bool later = names.back() != 0;
    std::string data;
    StringSink memory(data);
    archive::OutputSink& destination = later ? static_cast<archive::OutputSink&>(memory) : output;
    TextSink text(destination);
    archive::OutputSink& sink =
        options.text ? static_cast<archive::OutputSink&>(text) : destination;
    const Outcome outcome =
        walk.Expand(sink, "to standard output", [&](std::uint64_t done) { progress.Update(done); });
    if (outcome != Outcome::Done) continue;
    if (later) {
      if (now && !session.dos.WriteStandardOutput(data)) {
        walk.Say("cannot write to standard output", Outcome::Incomplete);
      }
      for (std::size_t name : names) {
        if (name != 0) held[name] += data;
      }
    }
    // Standard output carries the data, so -v speaks on standard error.
    if (options.verbose && !options.quiet) {
      session.report.Progress(
          walk.Shown() + (options.text && text.Converted() ? " (text, converted)" : ""), true);
    }
  }
  progress.Finish();
  for (const std::string& data : held) {
    if (!data.empty() && !session.dos.WriteStandardOutput(data)) {
      session.report.Archive(walk.Path(), "cannot write to standard output", Outcome::Incomplete);
      break;
    }
  }
}

}  // namespace

// Several archives: each in turn, in the order given.
void RunCat(Session& session) {
  MemberSelection selection(session.options.patterns, {});
  for (const std::string& path : session.options.archives) CatArchive(session, path, selection);
  ReportUnmatched(session, selection);
}

}  // namespace briskout::qxf
