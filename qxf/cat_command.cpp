// qxf cat: the data of the members named, to standard output and nothing
// else, in the order the names are given; the members that one name (a
// pattern) matches come in the order of the archive. What the first name
// matches goes out as the archive is read. What later names match is read
// again, name by name, from an archive that can be read again; from a pipe,
// which can be read once only, it is held in memory, up to kHeldFromAPipe
// bytes in all, and a member that does not fit is reported, not written.
#include <string>
#include <vector>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/formatting.h"
#include "qxf/member_work.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

constexpr std::size_t kHeldFromAPipe = 16 << 20;

class Catting : public MemberWork {
 public:
  explicit Catting(Session& session)
      : session_(session), options_(session.options), output_(session.dos) {}

  void ArchiveOpened(ArchiveWalk& walk, Progress&) override {
    again_ = walk.ArchiveSize() != 0;
    held_.assign(options_.members.size(), std::string());
    heldNames_.assign(options_.members.size(), std::vector<std::string>());
    pending_.assign(options_.members.size(), false);
    room_ = kHeldFromAPipe;
    walked_ = 0;
  }

  bool Wants(ArchiveWalk& walk, MemberSelection& selection) override {
    ++walked_;
    names_ = selection.Matching(walk.StoredName());
    return !names_.empty();
  }

  void Member(ArchiveWalk& walk, SalvagedArchive&) override {
    const bool now = names_.front() == 0;
    const bool later = names_.back() != 0;
    if (later && again_) {
      for (std::size_t name : names_) pending_[name] = name != 0;
    }
    if (!later || again_) {
      if (now) Write(walk);
      return;
    }
    // A pipe: what later names want is kept now, within the bound.
    std::string data;
    HoldingSink holding(data, room_, now ? &output_ : nullptr);
    MemberSink sink(holding, options_.text);
    if (walk.Expand(sink.Sink(), "to standard output") != Outcome::Done) return;
    if (holding.Overflowed()) {
      room_ += data.size();
      walk.Say("not written for the names after the first: from a pipe, qxf holds at most " +
                   Grouped(kHeldFromAPipe) +
                   " bytes of them; name it first, or give the archive as a file",
               Outcome::Incomplete);
      return;
    }
    const std::string shown = walk.Shown() + sink.Note();
    for (std::size_t name : names_) {
      if (name == 0) continue;
      held_[name] += data;
      heldNames_[name].push_back(shown);
    }
    // Each copy beyond the first takes room too, and so does each name.
    const std::size_t copies = names_.size() - (now ? 1 : 0);
    room_ -= std::min(room_, data.size() * (copies - 1) + shown.size() * copies);
    // A -v line when the member's data goes out, here or at the end.
    if (now) Verbose(shown);
  }

  void ArchiveDone(ArchiveWalk& walk) override {
    for (std::size_t name = 1; name < held_.size(); ++name) {
      if (again_ && pending_[name]) WriteAgain(walk.Path(), name);
      if (!held_[name].empty() && !session_.dos.WriteStandardOutput(held_[name])) {
        session_.report.Archive(walk.Path(), "cannot write to standard output",
                                Outcome::Incomplete);
        break;
      }
      for (const std::string& shown : heldNames_[name]) Verbose(shown);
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
  void Write(ArchiveWalk& walk) {
    MemberSink sink(output_, options_.text);
    if (walk.Expand(sink.Sink(), "to standard output") == Outcome::Done) {
      Verbose(walk.Shown() + sink.Note());
    }
  }

  // Standard output carries the data, so -v speaks on standard error.
  void Verbose(const std::string& line) const {
    if (options_.verbose && !options_.quiet) session_.report.Progress(line, true);
  }

  // The members that name `name` matches, read again from the archive, as
  // far as the first walk went (so that a break is told once).
  void WriteAgain(const std::string& path, std::size_t name) {
    ArchiveWalk walk(session_, path);
    if (!walk.Open()) return;
    MemberSelection one({options_.members[name]}, {});
    for (std::uint64_t i = 0; i < walked_ && walk.Next(); ++i) {
      if (one.Selects(walk.StoredName())) Write(walk);
    }
  }

  Session& session_;
  const Options& options_;
  StandardOutputSink output_;
  bool again_ = false;  // the archive can be read again
  // held_[i]: from a pipe, the data of the members that name i matches.
  std::vector<std::string> held_;
  std::vector<std::vector<std::string>> heldNames_;  // of their members, for -v
  std::vector<bool> pending_;       // pending_[i]: name i matched, to be read again
  std::size_t room_ = 0;            // of what may still be held
  std::uint64_t walked_ = 0;        // members the walk reached
  std::vector<std::size_t> names_;  // of the current member
};

}  // namespace

// Several archives: each in turn, in the order given.
void RunCat(Session& session) {
  MemberSelection selection(session.options.members, {});
  Catting catting(session);
  WalkArchives(session, selection, catting);
}

}  // namespace briskout::qxf
