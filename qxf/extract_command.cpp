// qxf extract: members into files, under the overwrite policy chosen.
#include <iostream>
#include <string>

#include "archive/file_sink.h"
#include "archive/selection.h"
#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/formatting.h"
#include "qxf/member_names.h"
#include "qxf/member_selection.h"
#include "qxf/overwrite_question.h"
#include "qxf/progress.h"
#include "qxf/salvage_report.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

using platform::PathKind;
using platform::PathState;

constexpr int kStandardInput = 0;
constexpr int kStandardError = 2;

// What to do with one member, given what stands at its path.
enum class Action {
  Extract,  // create the file, or replace what is there
  Leave,    // leave what is there, as the user chose
  Skip,     // leave what is there against the user's wish: said as a message
};

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

class Extraction {
 public:
  Extraction(Session& session, ArchiveWalk& walk, Progress& progress)
      : session_(session),
        options_(session.options),
        walk_(walk),
        progress_(progress),
        // The question needs a terminal to answer on, which an archive read
        // from standard input is not.
        canAsk_(platform::HostDos::IsTerminal(kStandardInput) &&
                platform::HostDos::IsTerminal(kStandardError) && walk.Path() != "-") {}

  void Member();
  // --salvage: the member decoded once to learn what it holds; written as
  // Member does when it is whole, otherwise as NAME.partial, never over a
  // file that is there.
  void Salvage(SalvagedArchive& salvaged);

 private:
  bool HasSafeName();
  Action Decide(std::string& path, PathState& state);
  Action Ask(std::string& path, PathState& state);
  void Write(const std::string& path, const PathState& state);
  std::string CreateFailure() const;
  void Verbose(const std::string& what) const {
    // With --json, standard output holds the document alone.
    if (options_.verbose && !options_.quiet) session_.report.Progress(what, options_.json);
  }

  Session& session_;
  const Options& options_;
  ArchiveWalk& walk_;
  Progress& progress_;
  bool canAsk_;
  // It remembers "all" and "none" for the rest of the run.
  OverwriteQuestion question_{std::cin, std::cerr};
};

bool Extraction::HasSafeName() {
  const std::string_view stored = walk_.StoredName();
  if (IsSafeName(stored)) return true;
  walk_.Say(stored.empty() ? "the member has no name; not extracted"
                           : "the name could lead out of the target directory; not extracted",
            Outcome::Incomplete);
  return false;
}

void Extraction::Member() {
  if (!HasSafeName()) return;
  const std::string_view stored = walk_.StoredName();
  std::string path = JoinPath(options_.directory, FileName(stored, options_.lowercase));
  PathState state = session_.dos.Inspect(path);
  switch (Decide(path, state)) {
    case Action::Extract: Write(path, state); break;
    case Action::Leave: Verbose("kept " + EscapeControls(path)); break;
    case Action::Skip: break;
  }
}

Action Extraction::Decide(std::string& path, PathState& state) {
  const bool exists = state.kind != PathKind::Missing;
  switch (options_.overwrite) {
    case Overwrite::Force: return Action::Extract;
    case Overwrite::Never: return exists ? Action::Leave : Action::Extract;
    case Overwrite::Update:
      return !exists || walk_.Entry().stamp.IsLaterThan(state.stamp) ? Action::Extract
                                                                     : Action::Leave;
    case Overwrite::Freshen:
      return exists && walk_.Entry().stamp.IsLaterThan(state.stamp) ? Action::Extract
                                                                    : Action::Leave;
    case Overwrite::Ask:
      if (!exists) return Action::Extract;
      if (canAsk_) return Ask(path, state);
      walk_.Say(EscapeControls(path) + " exists; not replaced (-f replaces, -n keeps quietly)",
                Outcome::Incomplete);
      return Action::Skip;
  }
  return Action::Skip;
}

Action Extraction::Ask(std::string& path, PathState& state) {
  for (;;) {
    progress_.Clear();
    const OverwriteDecision decision = question_.Ask(EscapeControls(path));
    switch (decision.action) {
      case OverwriteDecision::Action::kReplace: return Action::Extract;
      case OverwriteDecision::Action::kSkip: return Action::Leave;
      case OverwriteDecision::Action::kRename:
        // A new name is one name in the same directory; a file of that name
        // is asked about in turn.
        if (!IsSafeName(decision.newName)) continue;
        path = JoinPath(options_.directory, decision.newName);
        state = session_.dos.Inspect(path);
        if (state.kind == PathKind::Missing) return Action::Extract;
        continue;
    }
  }
}

// Why a file could not be created, as the end of a message.
std::string Extraction::CreateFailure() const {
  using platform::InTheWay;
  switch (session_.dos.LastRefusal()) {
    case InTheWay::ReadOnly: return ": the file is read-only";
    case InTheWay::HeldOpen: return ": it is the archive being read";
    case InTheWay::Symlink: return ": a symlink is in the way";
    case InTheWay::Directory: return ": a directory is in the way";
    case InTheWay::NotAFile: return ": something that is not a file is in the way";
    case InTheWay::Changed: return ": another file took its name meanwhile";
    case InTheWay::Nothing: break;
  }
  const int error = session_.dos.LastError();
  return error != 0 ? ": " + HostError(error) : std::string();
}

void Extraction::Write(const std::string& path, const PathState& state) {
  const std::string shown = EscapeControls(path);
  if (state.kind == PathKind::Directory || state.kind == PathKind::Other) {
    walk_.Say(shown + " is in the way and is not a file; not extracted", Outcome::Incomplete);
    return;
  }
  // A link in the way is replaced itself; what it points to is never
  // written.
  platform::Handle handle = 0;
  const bool created = state.kind == PathKind::Link ? session_.dos.CreateOverLink(path, handle)
                                                    : session_.watched.Create(path, handle);
  if (!created) {
    walk_.Say("cannot create " + shown + CreateFailure(), Outcome::Incomplete);
    return;
  }
  archive::FileSink file(session_.watched, handle);
  TextSink text(file);
  archive::OutputSink& sink = options_.text ? static_cast<archive::OutputSink&>(text) : file;
  const Outcome outcome =
      walk_.Expand(sink, "to " + shown, [this](std::uint64_t done) { progress_.Update(done); });
  // A failed member leaves its file open, and as far as it was written.
  if (handle != 0) session_.watched.Close(handle);
  if (outcome == Outcome::Done) {
    Verbose("extracted " + shown + (options_.text && text.Converted() ? " (text, converted)" : ""));
  }
}

void Extraction::Salvage(SalvagedArchive& salvaged) {
  SalvagedMember member = AssessMember(walk_);
  if (member.state == SalvageState::Whole || member.unreadable) {
    const bool whole = member.state == SalvageState::Whole;
    salvaged.members.push_back(std::move(member));
    if (whole) Member();
    return;
  }
  const std::string damage = DamageText(member);
  if (member.state == SalvageState::Lost) {
    walk_.Say(damage + "; nothing could be got back", Outcome::Incomplete);
  } else if (HasSafeName()) {
    const std::string path =
        JoinPath(options_.directory, FileName(member.storedName, options_.lowercase) + ".partial");
    const std::string shown = EscapeControls(path);
    platform::Handle handle = 0;
    if (session_.dos.Inspect(path).kind != PathKind::Missing) {
      walk_.Say(damage + "; " + shown + " is there already and is not replaced",
                Outcome::Incomplete);
    } else if (!session_.watched.Create(path, handle)) {
      walk_.Say(damage + "; cannot create " + shown, Outcome::Incomplete);
    } else {
      archive::FileSink file(session_.watched, handle);
      TextSink text(file);
      archive::OutputSink& sink = options_.text ? static_cast<archive::OutputSink&>(text) : file;
      archive::SalvagedData written;
      const Outcome outcome = walk_.ExpandSalvaging(
          sink, "to " + shown, written, [this](std::uint64_t done) { progress_.Update(done); });
      if (handle != 0) session_.watched.Close(handle);
      if (outcome == Outcome::Done) {
        member.file = path;
        walk_.Say(damage + "; written as " + shown, Outcome::Incomplete);
      }
    }
  }
  salvaged.members.push_back(std::move(member));
}

}  // namespace

void RunExtract(Session& session) {
  const Options& options = session.options;
  if (!options.directory.empty() && !session.dos.MakeDirectories(options.directory)) {
    const int error = session.dos.LastError();
    session.report.Archive(
        options.directory,
        "cannot make the directory" + (error != 0 ? ": " + HostError(error) : std::string()),
        Outcome::Incomplete);
    return;
  }
  ArchiveWalk walk(session, options.archives.front());
  if (!walk.Open()) return;
  Progress progress(session, walk.ArchiveSize());
  MemberSelection selection(options.patterns, options.excludes);
  Extraction extraction(session, walk, progress);
  SalvagedArchive salvaged;
  salvaged.path = walk.Path();
  while (walk.Next()) {
    if (!selection.Selects(walk.StoredName())) continue;
    if (walk.Salvaging()) {
      extraction.Salvage(salvaged);
    } else {
      extraction.Member();
    }
    progress.Update(walk.Reader().DataOffset());
  }
  progress.Finish();
  for (const std::string& pattern : selection.Unmatched()) {
    session.report.Member(walk.Path(), EscapeControls(pattern), "no member matches",
                          Outcome::Incomplete);
  }
  if (walk.Salvaging()) {
    salvaged.foundByChain = walk.FoundByChain();
    salvaged.foundByScanning = walk.FoundByScanning();
    salvaged.breaks = walk.Breaks();
    PrintSalvage(session, {salvaged});
  }
}

}  // namespace briskout::qxf
