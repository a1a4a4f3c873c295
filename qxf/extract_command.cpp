// qxf extract: members into files, under the overwrite policy chosen.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/selection.h"
#include "platform/staged_file.h"
#include "qxf/archive_walk.h"
#include "qxf/archive_words.h"
#include "qxf/chore_thread.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/extract_outcome.h"
#include "qxf/formatting.h"
#include "qxf/json_fields.h"
#include "qxf/member_names.h"
#include "qxf/member_work.h"
#include "qxf/overwrite_question.h"
#include "qxf/placed_files.h"
#include "qxf/progress.h"
#include "qxf/salvage_report.h"
#include "qxf/shared_names.h"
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
  Asked,    // --dry-run: the question would be asked
};

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// What lasts from one archive of a run to the next.
struct ExtractionRun {
  // The files the run has put in place.
  PlacedFiles placed;
  // The directory of -C (or of --each) is made only once a file goes into
  // it: the last one made, or that could not be made.
  std::string made;
  std::string unmade;
  // Hears what became of each member (with --dry-run, what would).
  std::function<void(const MemberFate&)> onFate;
  // It remembers "all" and "none" for the rest of the run.
  OverwriteQuestion question{std::cin, std::cerr};
  // Kept only when several archives go into one directory.
  std::optional<SharedNames> shared;
  bool keepsShared = false;
};

class Extraction {
 public:
  Extraction(Session& session, ArchiveWalk& walk, Progress& progress, ExtractionRun& run,
             std::size_t archive, std::string directory)
      : session_(session),
        options_(session.options),
        walk_(walk),
        progress_(progress),
        run_(run),
        archive_(archive),
        directory_(std::move(directory)),
        // The question needs a terminal to answer on, which an archive read
        // from standard input is not.
        canAsk_(platform::HostDos::IsTerminal(kStandardInput) &&
                platform::HostDos::IsTerminal(kStandardError) && walk.Path() != "-") {}

  void Member();
  // --salvage: the member decoded once, into a file aside that takes its
  // name as Member puts a file in place when it comes out whole, and
  // NAME.partial otherwise, never over a file that is there.
  void Salvage(SalvagedArchive& salvaged);
  // What was found in the data of the member last done, for the document:
  // null unless it is damaged.
  Json TakeDamage() { return std::exchange(damage_, nullptr); }

 private:
  bool HasSafeName();
  // Where the member's file goes: the target directory; with --salvage,
  // for an archive found inside the file (not at its start), a directory
  // under it named after the archive's offset, made when first needed.
  std::string Directory();
  Action Decide(std::string& path, PathState& state);
  Action Ask(std::string& path, PathState& state);
  void Write(const std::string& path, const PathState& state);
  bool RefusedAsNotAFile(const std::string& path, const PathState& state);
  void SayNotPlaced(const std::string& path, bool existed, const platform::StagingFailure& failure);
  // A decoded member whole: where it goes, as Member decides, from `file`
  // (staged for `path`, unless `refused` says why it could not be).
  struct Decoded;
  void PlaceWhole(Decoded& decoded);
  // A decoded member whole that the policy or the answer leaves alone
  // (`action`), whose bytes summed to `hash`.
  void LeftDecoded(const std::string& path, const PathState& state, Action action,
                   const HashSink& hash);
  // What Salvage writes once it knows what the member holds; for a member
  // that could not be decoded into a file, decoded again as it is written.
  void SalvageDecoded(SalvagedMember& member, Decoded& decoded);
  // The target directory made before the member is decoded into it,
  // without a word when that fails (the member's own way tells it); the
  // directories made are listed, to go again when nothing goes in.
  bool MakeDirectoryQuietly(std::vector<std::string>& made);
  platform::SignalKeeping OnSignal(const std::string& path, bool existed) const;
  std::string KeepPartial(platform::StagedFile& file, const std::string& path, bool existed) const;
  void Compare(const std::string& path);
  // Makes the target directory, when missing, for the first file written;
  // false after saying why it cannot be made.
  bool MakeDirectory();
  // `hash`: the member's bytes decoded already, summed there.
  void DryWrite(const std::string& path, const PathState& state, const HashSink* hash = nullptr);
  // Hands on what became of the member.
  void Tell(const std::string& path, Fate fate, const char* code, std::string reason = {},
            std::uint64_t good = 0, const std::string& partial = {});
  // Why a member is left, by the policy or the answer.
  void TellLeft(const std::string& path, const PathState& state);
  void Verbose(const std::string& what) const {
    // With --json, standard output holds the document alone.
    if (options_.verbose && !options_.quiet) session_.report.Progress(what, options_.json);
  }

  Session& session_;
  const Options& options_;
  ArchiveWalk& walk_;
  Progress& progress_;
  ExtractionRun& run_;
  std::size_t archive_;    // its place among the archives of the run
  std::string directory_;  // where its files go
  bool canAsk_;
  // The archive itself is never replaced.
  std::optional<platform::FileId> archiveId_ = platform::FileIdOf(walk_.Path());
  Json damage_ = nullptr;
};

bool Extraction::HasSafeName() {
  const std::string_view stored = walk_.StoredName();
  if (IsSafeName(stored)) return true;
  const std::string why =
      stored.empty() ? "the member has no name" : "the name could lead out of the target directory";
  walk_.Say(why + "; not extracted", Outcome::Incomplete);
  Tell("", Fate::Refused, stored.empty() ? "empty_name" : "unsafe_name", why);
  return false;
}

bool Extraction::MakeDirectory() {
  if (directory_.empty() || run_.made == directory_) return true;
  if (run_.unmade == directory_) {
    walk_.Say("not extracted: the directory cannot be made", Outcome::Incomplete);
    return false;
  }
  if (session_.dos.MakeDirectories(directory_)) {
    run_.made = directory_;
    return true;
  }
  const int error = session_.dos.TakeLastError();
  session_.report.Archive(
      directory_,
      "cannot make the directory" + (error != 0 ? ": " + HostError(error) : std::string()),
      Outcome::Incomplete);
  run_.unmade = directory_;
  Tell(JoinPath(directory_, FileName(walk_.StoredName(), options_.lowercase)), Fate::Failed,
       "cannot_make_directory", "cannot make the directory " + EscapeControls(directory_));
  return false;
}

void Extraction::Tell(const std::string& path, Fate fate, const char* code, std::string reason,
                      std::uint64_t good, const std::string& partial) {
  if (!run_.onFate) return;
  MemberFate told;
  told.archive = EscapeControls(walk_.Path());
  told.member = walk_.Shown();
  told.path = path;
  told.fate = fate;
  told.code = code;
  told.reason = std::move(reason);
  told.goodBytes = good;
  told.partial = partial;
  if (const auto before = run_.keepsShared ? run_.shared->Before(path, archive_) : std::nullopt) {
    told.sharedWith = EscapeControls(options_.archives[before->archive]);
  }
  run_.onFate(told);
}

void Extraction::TellLeft(const std::string& path, const PathState& state) {
  switch (options_.overwrite) {
    case Overwrite::Never:
      Tell(path, Fate::KeptExisting, "no_clobber", "-n keeps existing files");
      return;
    case Overwrite::Update:
    case Overwrite::Freshen:
      if (state.kind == PathKind::Missing) {
        Tell(path, Fate::SkippedPolicy, "no_file_to_freshen", "--freshen makes no new files");
      } else {
        Tell(path, Fate::KeptNewer, "not_newer", "the file is as new as the member, or newer");
      }
      return;
    case Overwrite::Force:
    case Overwrite::Ask:
      Tell(path, Fate::KeptExisting, "answered_no", "the answer was to keep it");
      return;
  }
}

std::string Extraction::Directory() {
  const std::uint64_t start = walk_.ArchiveStart();
  if (start == 0) return directory_;
  const std::string directory = JoinPath(directory_, std::to_string(start));
  if (!options_.dryRun && !session_.dos.MakeDirectories(directory)) {
    const int error = session_.dos.TakeLastError();
    walk_.Say("cannot make the directory " + EscapeControls(directory) +
                  (error != 0 ? ": " + HostError(error) : std::string()),
              Outcome::Incomplete);
  }
  return directory;
}

void Extraction::Member() {
  damage_ = nullptr;
  if (!HasSafeName()) return;
  const std::string_view stored = walk_.StoredName();
  std::string path = JoinPath(Directory(), FileName(stored, options_.lowercase));
  PathState state = session_.dos.Inspect(path);
  // Nothing is written in a dry run: a file that an earlier archive would
  // have written stands there all the same.
  if (const auto before = options_.dryRun && state.kind == PathKind::Missing && run_.keepsShared
                              ? run_.shared->Before(path, archive_)
                              : std::nullopt) {
    state.kind = PathKind::File;
    state.stamp = before->stamp;
  }
  switch (Decide(path, state)) {
    case Action::Extract:
      if (options_.dryRun) {
        DryWrite(path, state);
      } else {
        Write(path, state);
      }
      break;
    case Action::Leave:
      Verbose("kept " + EscapeControls(path));
      TellLeft(path, state);
      Compare(path);
      break;
    case Action::Skip: Compare(path); break;
    case Action::Asked:
      Tell(path, Fate::KeptExisting, "would_ask", "the question would be asked");
      Compare(path);
      break;
  }
}

// A member left alone where one of its name came from another archive of
// the run: decoded only to learn whether it holds the same.
void Extraction::Compare(const std::string& path) {
  if (!run_.keepsShared || !run_.shared->Before(path, archive_)) return;
  DiscardSink discard;
  HashSink hash(discard);
  MemberSink sink(hash, options_.text);
  std::string failure;
  if (walk_.Expand(sink.Sink(), "", {}, &failure) == Outcome::Done) {
    run_.shared->Meet(path, {archive_, hash.Hash(), walk_.Entry().stamp}, false);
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
      if (canAsk_) return options_.dryRun ? Action::Asked : Ask(path, state);
      if (const auto before =
              run_.keepsShared ? run_.shared->Before(path, archive_) : std::nullopt) {
        const std::string why = "was written from " +
                                EscapeControls(options_.archives[before->archive]) + " in this run";
        walk_.Say(
            EscapeControls(path) + " " + why + "; not replaced (-f replaces, -n keeps quietly)",
            Outcome::Incomplete);
        Tell(path, Fate::SkippedPolicy, "written_this_run", "it " + why + ", and -f is not given");
        return Action::Skip;
      }
      if (run_.placed.WasPlaced(state)) {
        walk_.Say(EscapeControls(path) +
                      " was written in this run, from an earlier member of that name; not "
                      "replaced (-f replaces, -n keeps quietly)",
                  Outcome::Incomplete);
        Tell(path, Fate::SkippedPolicy, "written_this_run",
             "it was written in this run, from an earlier member of that name");
        return Action::Skip;
      }
      walk_.Say(EscapeControls(path) + " exists; not replaced (-f replaces, -n keeps quietly)",
                Outcome::Incomplete);
      Tell(path, Fate::SkippedPolicy, "not_asked",
           "it exists, and with no terminal to ask on only -f replaces it");
      return Action::Skip;
  }
  return Action::Skip;
}

Action Extraction::Ask(std::string& path, PathState& state) {
  for (;;) {
    progress_.Clear();
    const OverwriteDecision decision = run_.question.Ask(EscapeControls(path));
    switch (decision.action) {
      case OverwriteDecision::Action::kReplace: return Action::Extract;
      case OverwriteDecision::Action::kSkip: return Action::Leave;
      case OverwriteDecision::Action::kRename:
        // A new name is one name in the same directory; a file of that name
        // is asked about in turn.
        if (!IsSafeName(decision.newName)) {
          walk_.Say(EscapeControls(decision.newName) +
                        " cannot be the new name: it must be one name, in the same directory",
                    Outcome::Done);
          continue;
        }
        path = JoinPath(Directory(), decision.newName);
        state = session_.dos.Inspect(path);
        if (state.kind == PathKind::Missing) return Action::Extract;
        continue;
    }
  }
}

// The code of the document for a file that could not be made or put in
// place.
const char* InTheWayReason(const platform::StagingFailure& failure) {
  using platform::InTheWay;
  switch (failure.inTheWay) {
    case InTheWay::ReadOnly: return "read_only";
    case InTheWay::HeldOpen: return "is_the_archive";
    case InTheWay::Symlink: return "symlink_in_the_way";
    case InTheWay::Directory: return "directory_in_the_way";
    case InTheWay::NotAFile: return "not_a_file_in_the_way";
    case InTheWay::Changed: return "changed_meanwhile";
    case InTheWay::Linked: return "other_names";
    case InTheWay::Nothing: break;
  }
  return "cannot_create";
}

// Why a file could not be made or put in place, as the end of a message.
std::string InTheWayText(const platform::StagingFailure& failure) {
  using platform::InTheWay;
  switch (failure.inTheWay) {
    case InTheWay::ReadOnly: return ": the file is read-only";
    case InTheWay::HeldOpen: return ": it is the archive being read";
    case InTheWay::Symlink: return ": a symlink is in the way";
    case InTheWay::Directory: return ": a directory is in the way";
    case InTheWay::NotAFile: return ": something that is not a file is in the way";
    case InTheWay::Changed: return ": another file took its name meanwhile";
    case InTheWay::Linked: return ": the file has other names, and its own cannot be replaced";
    case InTheWay::Nothing: break;
  }
  return failure.error != 0 ? ": " + HostError(failure.error) : std::string();
}

// Why a write failed.
std::string WriteErrorText(int error) {
  switch (error) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file-size limit is reached (ulimit -f)";
    default: return HostError(error);
  }
}

platform::SignalKeeping Extraction::OnSignal(const std::string& path, bool existed) const {
  const std::string partial = path + ".partial";
  return {partial,
          "qxf: " + EscapeControls(walk_.Path()) + ": " + walk_.Shown() + ": interrupted; " +
              EscapeControls(path) + (existed ? " is left as it was" : " is not written"),
          EscapeControls(partial)};
}

// A member that failed leaves the file of its name as it was; what was
// written of it, all good bytes, is kept beside it as NAME.partial, never
// over a file of that name.
std::string Extraction::KeepPartial(platform::StagedFile& file, const std::string& path,
                                    bool existed) const {
  const std::string partial = path + ".partial";
  const std::string shownPartial = EscapeControls(partial);
  std::string text =
      "; " + EscapeControls(path) + (existed ? " is left as it was" : " is not written");
  const std::uint64_t bytes = file.Written();
  if (bytes == 0) return text + ", no good byte of it came out";
  const std::string good = Grouped(bytes) + (bytes == 1 ? " good byte" : " good bytes");
  int error = 0;
  if (file.KeepAs(partial, error)) {
    return text + ", its first " + good + (bytes == 1 ? " is" : " are") + " kept as " +
           shownPartial;
  }
  if (error == EEXIST) {
    return text + ", and " + shownPartial + " is there already: its " + good + " are not kept";
  }
  return text + ", and its " + good + " cannot be kept as " + shownPartial + ": " +
         HostError(error);
}

// A file aside that could not take its name: what is there stays as it was.
void Extraction::SayNotPlaced(const std::string& path, bool existed,
                              const platform::StagingFailure& failure) {
  const std::string shown = EscapeControls(path);
  walk_.Say("cannot put " + shown + " in place" + InTheWayText(failure) + "; " + shown +
                (existed ? " is left as it was" : " is not written"),
            Outcome::Incomplete);
  Tell(path, Fate::Failed, InTheWayReason(failure),
       "cannot put it in place" + InTheWayText(failure));
}

// A directory or anything else that is not a file in the way is never
// replaced: said, and the member not extracted.
bool Extraction::RefusedAsNotAFile(const std::string& path, const PathState& state) {
  if (state.kind != PathKind::Directory && state.kind != PathKind::Other) return false;
  walk_.Say(EscapeControls(path) + " is in the way and is not a file; not extracted",
            Outcome::Incomplete);
  Tell(path, Fate::Refused,
       state.kind == PathKind::Directory ? "directory_in_the_way" : "not_a_file_in_the_way",
       "something that is not a file is in the way");
  return true;
}

void Extraction::Write(const std::string& path, const PathState& state) {
  const std::string shown = EscapeControls(path);
  const bool existed = state.kind != PathKind::Missing;
  if (RefusedAsNotAFile(path, state)) return;
  if (!MakeDirectory()) return;
  // The member goes into a file aside that takes the name only once it is
  // whole: the rename replaces whatever bore the name (a link included) as
  // a name, and never writes into it.
  platform::StagedFile file;
  platform::StagingFailure failure;
  if (!file.Begin(path, archiveId_, OnSignal(path, existed), failure, platform::StagingWay::Unnamed,
                  state.named)) {
    walk_.Say("cannot create " + shown + InTheWayText(failure), Outcome::Incomplete);
    Tell(path, failure.inTheWay != platform::InTheWay::Nothing ? Fate::Refused : Fate::Failed,
         InTheWayReason(failure), "cannot create it" + InTheWayText(failure));
    return;
  }
  // Room for a large member is taken on the disk ahead of its bytes: all
  // at once for a stored member's bytes, which the archive holds, and bit
  // by bit for an LZW member's, whose size the stream may never reach.
  if (walk_.Entry().size >= platform::StagedFile::kRoomFrom) {
    if (walk_.Entry().IsLzw() || options_.text) {
      file.Reserve(walk_.Entry().size, false);
    } else {
      file.Reserve(walk_.SizeHeld(), true);
    }
  }
  StagedSink staged(file, &session_.dos);
  HashSink hash(staged, run_.keepsShared);
  MemberSink sink(hash, options_.text);
  std::string problem;
  const Outcome outcome = walk_.Expand(sink.Sink(), "to " + shown, {}, &problem);
  if (outcome != Outcome::Done) {
    if (staged.Error() != 0)
      problem = "cannot write to " + shown + ": " + WriteErrorText(staged.Error());
    const std::uint64_t good = file.Written();
    const std::string kept = KeepPartial(file, path, existed);
    walk_.Say(problem + kept, Outcome::Incomplete);
    const bool partial = kept.find(" kept as ") != std::string::npos;
    if (staged.Error() == 0) damage_ = ExpandDamageJson(walk_);
    Tell(path, staged.Error() != 0 ? Fate::Failed : (partial ? Fate::Partial : Fate::Damaged),
         staged.Error() != 0 ? (staged.Error() == ENOSPC ? "disk_full" : "write_failed")
                             : FaultName(walk_.Fault()),
         problem, partial ? good : 0, partial ? path + ".partial" : std::string());
    return;
  }
  // Only the policy that asks (the default) asks later whether a file is
  // one that this run placed.
  const bool identify = options_.overwrite == Overwrite::Ask;
  if (!file.Place(existed, failure, identify)) {
    SayNotPlaced(path, existed, failure);
    return;
  }
  Tell(path, existed ? Fate::Replaced : Fate::Written, "");
  if (identify) run_.placed.Placed(file.Placed());
  if (run_.keepsShared) run_.shared->Meet(path, {archive_, hash.Hash(), walk_.Entry().stamp}, true);
  Verbose("extracted " + shown + sink.Note());
}

// --dry-run: what Write would do, found without writing: what stands in
// the way, and whether the member decodes.
void Extraction::DryWrite(const std::string& path, const PathState& state,
                          const HashSink* decoded) {
  const bool existed = state.kind != PathKind::Missing;
  if (state.kind == PathKind::Directory || state.kind == PathKind::Other) {
    walk_.Say(EscapeControls(path) + " is in the way and is not a file; not extracted",
              Outcome::Incomplete);
    Tell(path, Fate::Refused,
         state.kind == PathKind::Directory ? "directory_in_the_way" : "not_a_file_in_the_way",
         "something that is not a file is in the way");
    return;
  }
  if (const platform::InTheWay why = platform::StagingRefusal(path, archiveId_);
      why != platform::InTheWay::Nothing) {
    const std::string text = InTheWayText({0, why});
    walk_.Say("cannot create " + EscapeControls(path) + text, Outcome::Incomplete);
    Tell(path, Fate::Refused, InTheWayReason({0, why}), "cannot create it" + text);
    return;
  }
  if (decoded != nullptr) {
    Tell(path, existed ? Fate::Replaced : Fate::Written, "");
    if (run_.keepsShared) {
      run_.shared->Meet(path, {archive_, decoded->Hash(), walk_.Entry().stamp}, true);
    }
    return;
  }
  DiscardSink discard;
  HashSink hash(discard);
  MemberSink sink(hash, options_.text);
  std::string problem;
  if (walk_.Expand(sink.Sink(), "", {}, &problem) != Outcome::Done) {
    walk_.Say(problem, Outcome::Incomplete);
    const std::string partial = path + ".partial";
    const bool keeps = hash.Bytes() != 0 && session_.dos.Inspect(partial).kind == PathKind::Missing;
    damage_ = ExpandDamageJson(walk_);
    Tell(path, keeps ? Fate::Partial : Fate::Damaged, FaultName(walk_.Fault()), problem,
         keeps ? hash.Bytes() : 0, keeps ? partial : std::string());
    return;
  }
  Tell(path, existed ? Fate::Replaced : Fate::Written, "");
  if (run_.keepsShared) run_.shared->Meet(path, {archive_, hash.Hash(), walk_.Entry().stamp}, true);
}

// What Salvage decoded a member into: a file aside in the target
// directory, staged for the member's name (or, where that name could not
// take it, for NAME.partial), with the sinks in front of it.
struct Extraction::Decoded {
  std::string path;  // the member's own
  bool existed = false;
  platform::StagedFile file;
  bool staged = false;
  bool asPartial = false;            // staged for NAME.partial
  platform::StagingFailure refused;  // why the name itself could not be staged
  std::vector<std::string> made;     // directories made for it
  bool kept = false;                 // the file took a name
  DiscardSink discard;
  std::optional<StagedSink> into;
  std::optional<HashSink> hash;
  std::optional<MemberSink> sink;
};

bool Extraction::MakeDirectoryQuietly(std::vector<std::string>& made) {
  made.clear();
  if (directory_.empty() || run_.made == directory_) return true;
  if (run_.unmade == directory_) return false;
  for (std::size_t slash = directory_.find('/', 1);; slash = directory_.find('/', slash + 1)) {
    const std::string prefix = directory_.substr(0, slash);
    if (!prefix.empty() && session_.dos.Inspect(prefix).kind == PathKind::Missing) {
      made.push_back(prefix);
    }
    if (slash == std::string::npos) break;
  }
  if (!session_.dos.MakeDirectories(directory_)) {
    session_.dos.TakeLastError();
    return false;
  }
  run_.made = directory_;
  return true;
}

void Extraction::Salvage(SalvagedArchive& salvaged) {
  damage_ = nullptr;
  Decoded decoded;
  const bool safe = IsSafeName(walk_.StoredName());
  if (safe) decoded.path = JoinPath(Directory(), FileName(walk_.StoredName(), options_.lowercase));
  const std::string partial = decoded.path + ".partial";
  // Into a file aside, where one can be written; into nothing otherwise.
  auto begin = [&]() -> archive::OutputSink* {
    decoded.sink.reset();
    decoded.hash.reset();
    decoded.into.reset();
    decoded.file.Discard();
    decoded.staged = false;
    std::vector<std::string> made;
    const bool madeAll = safe && !options_.dryRun && MakeDirectoryQuietly(made);
    decoded.made.insert(decoded.made.end(), made.begin(), made.end());
    if (madeAll) {
      decoded.existed = session_.dos.Inspect(decoded.path).kind != PathKind::Missing;
      platform::StagingFailure ignored;
      decoded.asPartial = false;
      decoded.staged = decoded.file.Begin(decoded.path, archiveId_,
                                          OnSignal(decoded.path, decoded.existed), decoded.refused);
      if (!decoded.staged) {
        decoded.asPartial = true;
        decoded.staged = decoded.file.Begin(partial, archiveId_,
                                            {partial,
                                             "qxf: " + EscapeControls(walk_.Path()) + ": " +
                                                 walk_.Shown() + ": interrupted; what was got back",
                                             EscapeControls(partial)},
                                            ignored);
      }
    }
    if (decoded.staged) {
      decoded.file.Reserve(walk_.Entry().size, false);
      decoded.into.emplace(decoded.file);
      decoded.hash.emplace(*decoded.into, run_.keepsShared);
    } else {
      decoded.hash.emplace(decoded.discard, options_.dryRun && run_.keepsShared);
    }
    decoded.sink.emplace(*decoded.hash, options_.text);
    return &decoded.sink->Sink();
  };
  archive::OutputSink* sink = begin();
  archive::SalvagedData data;
  const std::string shown = EscapeControls(decoded.path);
  std::string problem;
  const Outcome expanded = walk_.ExpandSalvaging(*sink, "to " + shown, data, {}, &problem, begin);
  SalvagedMember member = DescribeMember(walk_);
  member.data = data;
  if (const int error = decoded.into ? decoded.into->Error() : 0; error != 0) {
    // What the member holds is learnt without the file; its good bytes
    // are kept beside the name, never under it.
    const std::uint64_t good = decoded.file.Written();
    problem = "cannot write to " + shown + ": " + WriteErrorText(error);
    const std::string kept = KeepPartial(decoded.file, decoded.path, decoded.existed);
    decoded.kept = kept.find(" kept as ") != std::string::npos;
    walk_.Say(problem + kept, Outcome::Incomplete);
    Tell(decoded.path, Fate::Failed, error == ENOSPC ? "disk_full" : "write_failed", problem,
         decoded.kept ? good : 0, decoded.kept ? partial : std::string());
    salvaged.Count(AssessMember(walk_).state);
    return;
  }
  if (expanded != Outcome::Done) walk_.Say(problem, Outcome::Incomplete);
  JudgeMember(walk_, member, expanded);
  salvaged.Count(member.state);
  SalvageDecoded(member, decoded);
  if (!decoded.kept) {
    decoded.file.Discard();
    // Nothing went into the directories made for it.
    for (auto made = decoded.made.rbegin(); made != decoded.made.rend(); ++made) {
      if (session_.dos.RemoveEmptyDirectory(*made)) run_.made.clear();
    }
  }
}

void Extraction::LeftDecoded(const std::string& path, const PathState& state, Action action,
                             const HashSink& hash) {
  if (action == Action::Leave) {
    Verbose("kept " + EscapeControls(path));
    TellLeft(path, state);
  } else if (action == Action::Asked) {
    Tell(path, Fate::KeptExisting, "would_ask", "the question would be asked");
  }
  // Left alone where one of its name came from another archive of the run:
  // what it holds is known already.
  if (run_.keepsShared && run_.shared->Before(path, archive_)) {
    run_.shared->Meet(path, {archive_, hash.Hash(), walk_.Entry().stamp}, false);
  }
}

void Extraction::PlaceWhole(Decoded& decoded) {
  std::string path = decoded.path;
  PathState state = session_.dos.Inspect(path);
  const Action action = Decide(path, state);
  if (action != Action::Extract) {
    LeftDecoded(path, state, action, *decoded.hash);
    return;
  }
  const std::string shown = EscapeControls(path);
  const bool existed = state.kind != PathKind::Missing;
  if (RefusedAsNotAFile(path, state)) return;
  // A new name given at the question, or the member's own name refused
  // when it was staged: written as Member writes it.
  if (path != decoded.path || decoded.asPartial) {
    if (path == decoded.path && decoded.refused.inTheWay != platform::InTheWay::Nothing) {
      walk_.Say("cannot create " + shown + InTheWayText(decoded.refused), Outcome::Incomplete);
      Tell(path, Fate::Refused, InTheWayReason(decoded.refused),
           "cannot create it" + InTheWayText(decoded.refused));
      return;
    }
    decoded.file.Discard();
    Write(path, state);
    return;
  }
  platform::StagingFailure failure;
  if (!decoded.file.Place(existed, failure)) {
    SayNotPlaced(path, existed, failure);
    return;
  }
  decoded.kept = true;
  Tell(path, existed ? Fate::Replaced : Fate::Written, "");
  run_.placed.Placed(decoded.file.Placed());
  if (run_.keepsShared) {
    run_.shared->Meet(path, {archive_, decoded.hash->Hash(), walk_.Entry().stamp}, true);
  }
  Verbose("extracted " + shown + decoded.sink->Note());
}

void Extraction::SalvageDecoded(SalvagedMember& member, Decoded& decoded) {
  if (member.state == SalvageState::Whole) {
    if (!HasSafeName()) return;
    if (decoded.staged) {
      PlaceWhole(decoded);
      return;
    }
    // Not decoded into a file: a dry run, or a directory not made.
    const std::string path =
        JoinPath(Directory(), FileName(walk_.StoredName(), options_.lowercase));
    if (options_.dryRun) {
      PathState state = session_.dos.Inspect(path);
      if (const auto before = state.kind == PathKind::Missing && run_.keepsShared
                                  ? run_.shared->Before(path, archive_)
                                  : std::nullopt) {
        state.kind = PathKind::File;
        state.stamp = before->stamp;
      }
      std::string decided = path;
      const Action action = Decide(decided, state);
      if (action == Action::Extract) {
        DryWrite(decided, state, &*decoded.hash);
        return;
      }
      LeftDecoded(decided, state, action, *decoded.hash);
      return;
    }
    Member();
    return;
  }
  if (member.unreadable) {
    Tell("", Fate::Failed, "read_failed", walk_.Said());
    return;
  }
  damage_ = DamageJson(member);
  const char* code = SalvageReason(member);
  const std::string damage = DamageText(member);
  if (member.state == SalvageState::Lost) {
    walk_.Say(damage + "; nothing could be got back", Outcome::Incomplete);
    Tell("", Fate::Damaged, code, damage + "; nothing could be got back");
  } else if (HasSafeName()) {
    const std::string path =
        JoinPath(Directory(), FileName(member.storedName, options_.lowercase) + ".partial");
    const std::string shown = EscapeControls(path);
    platform::StagedFile file;
    platform::StagingFailure failure;
    if (session_.dos.Inspect(path).kind != PathKind::Missing) {
      walk_.Say(damage + "; " + shown + " is there already and is not replaced",
                Outcome::Incomplete);
      Tell("", Fate::Damaged, "partial_exists", damage + "; " + shown + " is there already");
    } else if (options_.dryRun) {
      walk_.Say(damage, Outcome::Incomplete);
      Tell("", Fate::Partial, code, damage, member.data.written, path);
    } else if (!MakeDirectory()) {
    } else if (decoded.staged) {
      // The file decoded into takes the name NAME.partial.
      bool placed = false;
      if (decoded.asPartial) {
        placed = decoded.file.Place(false, failure);
      } else {
        int error = 0;
        placed = decoded.file.KeepAs(path, error);
        failure = {error,
                   error == EEXIST ? platform::InTheWay::Changed : platform::InTheWay::Nothing};
        if (error == EEXIST) failure.error = 0;
      }
      if (placed) {
        decoded.kept = true;
        walk_.Say(damage + "; written as " + shown, Outcome::Incomplete);
        Tell("", Fate::Partial, code, damage, member.data.written, path);
      } else {
        walk_.Say(damage + "; cannot create " + shown + InTheWayText(failure), Outcome::Incomplete);
        Tell("", Fate::Failed, InTheWayReason(failure), walk_.Said());
      }
    } else if (!file.Begin(path, archiveId_,
                           {path,
                            "qxf: " + EscapeControls(walk_.Path()) + ": " + walk_.Shown() +
                                ": interrupted; what was got back",
                            shown},
                           failure)) {
      walk_.Say(damage + "; cannot create " + shown + InTheWayText(failure), Outcome::Incomplete);
      Tell("", Fate::Failed, InTheWayReason(failure), walk_.Said());
    } else {
      StagedSink staged(file);
      MemberSink sink(staged, options_.text);
      archive::SalvagedData written;
      const Outcome outcome = walk_.ExpandSalvaging(sink.Sink(), "to " + shown, written);
      if (outcome == Outcome::Done && file.Place(false, failure)) {
        walk_.Say(damage + "; written as " + shown, Outcome::Incomplete);
        Tell("", Fate::Partial, code, damage, written.written, path);
      } else if (outcome == Outcome::Done) {
        walk_.Say(damage + "; cannot create " + shown + InTheWayText(failure), Outcome::Incomplete);
        Tell("", Fate::Failed, InTheWayReason(failure), walk_.Said());
      } else {
        Tell("", Fate::Failed, FaultName(walk_.Fault()), walk_.Said());
      }
    }
  }
}

}  // namespace

namespace {

// The directory of --each for an archive: its name without the directory
// and without the extension.
std::string OwnDirectory(const std::string& parent, const std::string& archive) {
  std::string name = archive.substr(archive.rfind('/') + 1);
  if (EndsInQxf(name) && name.size() > 4) name.resize(name.size() - 4);
  return JoinPath(parent, name);
}

class ExtractionWork : public MemberWork {
 public:
  explicit ExtractionWork(Session& session) : session_(session), options_(session.options) {
    run_.keepsShared = options_.archives.size() > 1 && !options_.each;
    if (run_.keepsShared) run_.shared.emplace();
    run_.onFate = [this](const MemberFate& fate) {
      told_ = fate;
      // The plan goes to standard output, whatever -q says: it is what was
      // asked for; with --json, the document holds it.
      if (options_.dryRun && !options_.json) session_.report.Progress(DryRunLine(fate));
    };
  }

  bool BeforeArchive(std::size_t index) override {
    index_ = index;
    directory_ = options_.each ? OwnDirectory(options_.directory, options_.archives[index])
                               : options_.directory;
    return true;
  }

  void ArchiveOpened(ArchiveWalk& walk, Progress& progress) override {
    extraction_.emplace(session_, walk, progress, run_, index_, directory_);
  }

  void Member(ArchiveWalk& walk, SalvagedArchive& salvaged) override {
    // A member that nothing is told of has failed.
    told_ = {};
    told_.fate = Fate::Failed;
    if (walk.Salvaging()) {
      extraction_->Salvage(salvaged);
    } else {
      extraction_->Member();
    }
    said_ = walk.Said();
  }

  // The record as the document gives it: the file it went to, or stands
  // kept at, or NAME.partial.
  MemberResult TakeResult() override {
    MemberResult result;
    result.fate = told_.fate;
    result.reason = told_.code;
    result.message = said_;
    result.damage = extraction_->TakeDamage();
    switch (told_.fate) {
      case Fate::Written:
      case Fate::Replaced:
      case Fate::KeptNewer:
      case Fate::KeptExisting: result.path = told_.path; break;
      case Fate::SkippedPolicy:
        if (told_.code != "no_file_to_freshen") result.path = told_.path;
        break;
      // A failed write still keeps its good bytes aside, when it can.
      case Fate::Failed:
      case Fate::Partial: result.path = told_.partial; break;
      case Fate::Ok:
      case Fate::Refused:
      case Fate::Damaged: break;
    }
    return result;
  }

  void ArchiveDone(ArchiveWalk&) override { extraction_.reset(); }

  // The names that came from several archives with different contents.
  void Finish() {
    if (!run_.keepsShared) return;
    run_.shared->ForEachDiffering(
        [&](const std::string& path, const std::vector<std::size_t>& archives, std::size_t holder) {
          std::string from;
          for (const std::size_t archive : archives) {
            from += (from.empty() ? "" : ", ") + EscapeControls(options_.archives[archive]);
          }
          session_.report.Archive(path,
                                  "came from more than one archive with different contents (" +
                                      from + "); the file holds the one from " +
                                      EscapeControls(options_.archives[holder]),
                                  Outcome::Incomplete);
        });
  }

 private:
  Session& session_;
  const Options& options_;
  ExtractionRun run_;
  std::size_t index_ = 0;
  std::string directory_;
  std::optional<Extraction> extraction_;
  MemberFate told_;
  std::string said_;
};

}  // namespace

void RunExtract(Session& session) {
  const Options& options = session.options;
  if (options.each &&
      std::find(options.archives.begin(), options.archives.end(), "-") != options.archives.end()) {
    const std::string what = "--each needs archive files, not standard input";
    session.report.Archive("-", what, Outcome::Failed);
    if (options.json) session.dos.WriteStandardOutput(UsageErrorDocument("extract", what));
    return;
  }
  MemberSelection selection(options.members, options.excludes);
  ExtractionWork work(session);
  // The old files replaced are removed, and new files made, on a thread
  // of their own.
  std::optional<ChoreThread> chores;
  if (!options.dryRun) chores.emplace();
  WalkArchives(session, selection, work, "extract");
  work.Finish();
}

}  // namespace briskout::qxf
