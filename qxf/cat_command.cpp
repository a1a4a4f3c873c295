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
#include "qxf/member_work.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

class Catting : public MemberWork {
 public:
  explicit Catting(Session& session)
      : session_(session), options_(session.options), output_(session.dos) {}

  void ArchiveOpened(ArchiveWalk&, Progress&) override {
    held_.assign(options_.members.size(), std::string());
    heldNames_.assign(options_.members.size(), std::vector<std::string>());
  }

  bool Wants(ArchiveWalk& walk, MemberSelection& selection) override {
    names_ = selection.Matching(walk.StoredName());
    return !names_.empty();
  }

  void Member(ArchiveWalk& walk, SalvagedArchive&) override {
    const bool now = names_.front() == 0;
    const bool later = names_.back() != 0;
    std::string data;
    StringSink memory(data);
    MemberSink sink(later ? static_cast<archive::OutputSink&>(memory) : output_, options_.text);
    if (walk.Expand(sink.Sink(), "to standard output") != Outcome::Done) return;
    if (later) {
      if (now && !session_.dos.WriteStandardOutput(data)) {
        walk.Say("cannot write to standard output", Outcome::Incomplete);
      }
      for (std::size_t name : names_) {
        if (name == 0) continue;
        held_[name] += data;
        heldNames_[name].push_back(walk.Shown() + sink.Note());
      }
    }
    // A -v line when the member's data goes out, here or at the end.
    if (now) Verbose(walk.Shown() + sink.Note());
  }

  void ArchiveDone(ArchiveWalk& walk) override {
    for (std::size_t i = 0; i < held_.size(); ++i) {
      if (!held_[i].empty() && !session_.dos.WriteStandardOutput(held_[i])) {
        session_.report.Archive(walk.Path(), "cannot write to standard output",
                                Outcome::Incomplete);
        break;
      }
      for (const std::string& shown : heldNames_[i]) Verbose(shown);
    }
    held_.clear();
    heldNames_.clear();
  }

  // A bar would run into the data on a terminal that shows them.
  bool BarShown() const override {
    constexpr int kStandardOutput = 1;
    return !platform::HostDos::IsTerminal(kStandardOutput);
  }

 private:
  Session& session_;
  const Options& options_;
  StandardOutputSink output_;
  // held_[i]: the data of the members that name i matches, for later.
  std::vector<std::string> held_;
  std::vector<std::vector<std::string>> heldNames_;  // of their members, for -v
  std::vector<std::size_t> names_;                   // of the current member

  // Standard output carries the data, so -v speaks on standard error.
  void Verbose(const std::string& line) const {
    if (options_.verbose && !options_.quiet) session_.report.Progress(line, true);
  }
};

}  // namespace

// Several archives: each in turn, in the order given.
void RunCat(Session& session) {
  MemberSelection selection(session.options.members, {});
  Catting catting(session);
  WalkArchives(session, selection, catting);
}

}  // namespace briskout::qxf
