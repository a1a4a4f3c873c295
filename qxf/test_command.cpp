// qxf test: every member decoded, nothing written, each damaged one named.
#include <string>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/formatting.h"
#include "qxf/member_work.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

class Testing : public MemberWork {
 public:
  explicit Testing(Session& session) : session_(session), options_(session.options) {}

  void ArchiveOpened(ArchiveWalk&, Progress&) override {
    tested_ = 0;
    damaged_ = 0;
  }

  void Member(ArchiveWalk& walk, SalvagedArchive& salvaged) override {
    if (walk.Salvaging()) {
      Salvage(walk, salvaged);
      return;
    }
    DiscardSink discard;
    ++tested_;
    if (walk.Expand(discard, "") != Outcome::Done) {
      ++damaged_;
    } else {
      Verbose("OK " + walk.Shown());
    }
  }

  void ArchiveDone(ArchiveWalk& walk) override {
    if (walk.Salvaging() || options_.quiet) return;
    const std::string members = Grouped(tested_) + (tested_ == 1 ? " member" : " members");
    session_.report.Progress(
        EscapeControls(walk.Path()) + ": " + members + " tested, " +
        (damaged_ == 0 ? std::string("no errors") : Grouped(damaged_) + " damaged") +
        (walk.Problem().empty() ? "" : "; the archive is damaged"));
  }

 private:
  // --salvage: what each member holds, and what is missing from it.
  void Salvage(ArchiveWalk& walk, SalvagedArchive& salvaged) {
    SalvagedMember member = AssessMember(walk);
    if (member.state == SalvageState::Whole) {
      Verbose("OK " + walk.Shown());
    } else if (!member.unreadable) {
      walk.Say(DamageText(member) +
                   (member.state == SalvageState::Lost ? "; nothing could be got back" : ""),
               Outcome::Incomplete);
    }
    salvaged.Add(member);
  }

  void Verbose(const std::string& line) const {
    // With --json, standard output holds the document alone.
    if (options_.verbose && !options_.quiet) session_.report.Progress(line, options_.json);
  }

  Session& session_;
  const Options& options_;
  std::uint64_t tested_ = 0;
  std::uint64_t damaged_ = 0;
};

}  // namespace

void RunTest(Session& session) {
  MemberSelection selection(session.options.members, {});
  Testing testing(session);
  WalkArchives(session, selection, testing);
}

}  // namespace briskout::qxf
