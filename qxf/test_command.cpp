// qxf test: every member decoded, nothing written, each damaged one named.
#include <string>
#include <vector>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/formatting.h"
#include "qxf/member_selection.h"
#include "qxf/progress.h"
#include "qxf/salvage_report.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

// --salvage: what each member holds, and what is missing from it.
void SalvageMember(Session& session, ArchiveWalk& walk, SalvagedArchive& salvaged) {
  SalvagedMember member = AssessMember(walk);
  if (member.state == SalvageState::Whole) {
    if (session.options.verbose && !session.options.quiet) {
      session.report.Progress("OK " + walk.Shown(), session.options.json);
    }
  } else if (!member.unreadable) {
    walk.Say(DamageText(member) +
                 (member.state == SalvageState::Lost ? "; nothing could be got back" : ""),
             Outcome::Incomplete);
  }
  salvaged.members.push_back(std::move(member));
}

void TestArchive(Session& session, const std::string& path, MemberSelection& selection,
                 std::vector<SalvagedArchive>& salvage) {
  const Options& options = session.options;
  ArchiveWalk walk(session, path);
  if (!walk.Open()) return;
  Progress progress(session, walk.ArchiveSize());
  std::uint64_t tested = 0;
  std::uint64_t damaged = 0;
  SalvagedArchive salvaged;
  salvaged.path = path;
  while (walk.Next()) {
    if (!selection.Selects(walk.StoredName())) continue;
    if (walk.Salvaging()) {
      SalvageMember(session, walk, salvaged);
      progress.Update(walk.Reader().DataOffset());
      continue;
    }
    DiscardSink discard;
    ++tested;
    if (walk.Expand(discard, "", [&](std::uint64_t done) { progress.Update(done); }) !=
        Outcome::Done) {
      ++damaged;
    } else if (options.verbose && !options.quiet) {
      session.report.Progress("OK " + walk.Shown());
    }
    progress.Update(walk.Reader().DataOffset());
  }
  progress.Finish();
  if (walk.Salvaging()) {
    salvaged.foundByChain = walk.FoundByChain();
    salvaged.foundByScanning = walk.FoundByScanning();
    salvaged.breaks = walk.Breaks();
    salvage.push_back(std::move(salvaged));
    return;
  }
  if (options.quiet) return;
  const std::string members = Grouped(tested) + (tested == 1 ? " member" : " members");
  session.report.Progress(
      EscapeControls(path) + ": " + members + " tested, " +
      (damaged == 0 ? std::string("no errors") : Grouped(damaged) + " damaged") +
      (walk.Problem().empty() ? "" : "; the archive is damaged"));
}

}  // namespace

void RunTest(Session& session) {
  MemberSelection selection(session.options.patterns, {});
  std::vector<SalvagedArchive> salvage;
  for (const std::string& path : session.options.archives) {
    TestArchive(session, path, selection, salvage);
  }
  ReportUnmatched(session, selection);
  if (session.options.salvage) PrintSalvage(session, salvage);
}

}  // namespace briskout::qxf
