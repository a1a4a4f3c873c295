// qxf test: every member decoded, nothing written, each damaged one named.
#include <string>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/formatting.h"
#include "qxf/json_fields.h"
#include "qxf/member_work.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

// Receives the calls of WalkArchives for each archive: counters start at ArchiveOpened, Member
// fills result_, TakeResult hands it over, and ArchiveDone sums up. It keeps references to the
// session and its options, so the session must outlive it.
class Testing : public MemberWork {
 public:
  explicit Testing(Session& session) : session_(session), options_(session.options) {}

  void ArchiveOpened(ArchiveWalk&, Progress&) override {
    tested_ = 0;
    damaged_ = 0;
  }

  void Member(ArchiveWalk& walk, SalvagedArchive& salvaged) override {
    // Cleared first, as a member that tests well returns without touching it and must not inherit
    // the fate of the one before.
    result_ = {};
    if (walk.Salvaging()) {
      Salvage(walk, salvaged);
      return;
    }
    DiscardSink discard;
    // Counted before decoding, so failed members are among those tested.
    ++tested_;
    if (walk.Expand(discard, "") == Outcome::Done) {
      Verbose("OK " + walk.Shown());
      return;
    }
    ++damaged_;
    const ExpandFault fault = walk.Fault();
    // Only these two faults speak of the data itself; any other gives Fate::Failed and no damage
    // details, though damaged_ counts both kinds.
    const bool damaged = fault == ExpandFault::kDataCutShort || fault == ExpandFault::kDataBroken;
    result_.fate = damaged ? Fate::Damaged : Fate::Failed;
    result_.reason = FaultName(fault);
    result_.message = walk.Said();
    if (damaged) result_.damage = ExpandDamageJson(walk);
  }

  MemberResult TakeResult() override { return std::move(result_); }

  void ArchiveDone(ArchiveWalk& walk) override {
    // With --json, the document tells it.
    if (walk.Salvaging() || options_.quiet || options_.json) return;
    const std::string members = Grouped(tested_) + (tested_ == 1 ? " member" : " members");
    // One good member gives "1 member tested, no errors". A problem with the archive itself is
    // added even when no member failed.
    session_.report.Progress(
        EscapeControls(walk.Path()) + ": " + members + " tested, " +
        (damaged_ == 0 ? std::string("no errors") : Grouped(damaged_) + " damaged") +
        (walk.Problem().empty() ? "" : "; the archive is damaged"));
  }

 private:
  // --salvage: what each member holds, and what is missing from it.
  void Salvage(ArchiveWalk& walk, SalvagedArchive& salvaged) {
    const SalvagedMember member = AssessMember(walk);
    salvaged.Count(member.state);
    // Checked before the state is used for a verdict, since a failed read says nothing about the
    // member's data.
    if (member.unreadable) {
      result_.fate = Fate::Failed;
      result_.reason = FaultName(ExpandFault::kReadFailed);
      result_.message = walk.Said();
      return;
    }
    if (member.state == SalvageState::Whole) {
      Verbose("OK " + walk.Shown());
      return;
    }
    // Whole has returned above, so whatever is not Lost counts as Partial.
    const bool lost = member.state == SalvageState::Lost;
    walk.Say(DamageText(member) + (lost ? "; nothing could be got back" : ""), Outcome::Incomplete);
    result_.fate = lost ? Fate::Damaged : Fate::Partial;
    result_.reason = SalvageReason(member);
    result_.message = walk.Said();
    result_.damage = DamageJson(member);
  }

  void Verbose(const std::string& line) const {
    // With --json, standard output holds the document alone.
    if (options_.verbose && !options_.quiet) session_.report.Progress(line, options_.json);
  }

  Session& session_;
  const Options& options_;
  std::uint64_t tested_ = 0;
  std::uint64_t damaged_ = 0;
  MemberResult result_;
};

}  // namespace

void RunTest(Session& session) {
  MemberSelection selection(session.options.members, {});
  Testing testing(session);
  // The selection and the tester live on this stack frame, so both last for the whole walk.
  WalkArchives(session, selection, testing, "test");
}

}  // namespace briskout::qxf
