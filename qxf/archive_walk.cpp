/*
 * Walks one archive member by member and expands the current one, turning every status that is not
 * a success into a message, a kind of problem or fault, and an outcome. Open comes first, then
 * ReadComment, then Next until it gives false, with the expansions between two calls of Next. When
 * Open makes `salvage_`, Next and Expand take their salvaging routes instead. The host's last
 * error is cleared before a read and taken right after it, since it is what tells a failed read
 * from damaged data. `damaged_` ends the walk for good, and the first problem of the archive is
 * kept beside the reports.
 */
#include "qxf/archive_walk.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "archive/damage.h"
#include "archive/skipping_sink.h"
#include "archive/status.h"
#include "qxf/archive_words.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/out_of_memory.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

using archive::StatusCode;

// The switch has no default, so that a compiler which checks switches over enums can point at a
// new kind that was given no name. The return after it serves only a value outside the enum.
const char* ProblemName(ArchiveProblem problem) {
  switch (problem) {
    case ArchiveProblem::kNone: return "";
    case ArchiveProblem::kNotFound: return "not_found";
    case ArchiveProblem::kUnreadable: return "unreadable";
    case ArchiveProblem::kNotAnArchive: return "not_an_archive";
    case ArchiveProblem::kNotSeekable: return "not_seekable";
    case ArchiveProblem::kDamaged: return "damaged";
    case ArchiveProblem::kBrokenChain: return "broken_chain";
    case ArchiveProblem::kOutOfMemory: return "out_of_memory";
  }
  return "";
}

// Built like ProblemName, with kNone as the empty string. A new reason needs its name here as well
// as its place in ExpandFault.
const char* FaultName(ExpandFault fault) {
  switch (fault) {
    case ExpandFault::kNone: return "";
    case ExpandFault::kDataCutShort: return "data_cut_short";
    case ExpandFault::kDataBroken: return "data_broken";
    case ExpandFault::kReadFailed: return "read_failed";
    case ExpandFault::kOutOfMemory: return "out_of_memory";
    case ExpandFault::kDiskFull: return "disk_full";
    case ExpandFault::kWriteFailed: return "write_failed";
  }
  return "";
}

// Opens nothing yet. The session is held by reference and must outlive the walk.
ArchiveWalk::ArchiveWalk(Session& session, std::string path)
    : session_(session), path_(std::move(path)), reader_(session.watched) {}

// Gives 0 both for a length that cannot be told and for an empty file. Open reads the 0 as an
// empty file, Parallel as an archive that it cannot use threads on.
std::uint64_t ArchiveWalk::ArchiveSize() {
  std::uint64_t size = 0;
  return reader_.ArchiveSize(size) ? size : 0;
}

std::uint64_t ArchiveWalk::SizeHeld() {
  const std::uint64_t size = ArchiveSize();
  // The comparison comes before the subtraction because the numbers are unsigned and would wrap.
  // With an archive of 1000 bytes, data from byte 900 and a member of 300 bytes, 100 are held;
  // with data from byte 1000 on, none.
  const std::uint64_t data = reader_.DataOffset();
  return size > data ? std::min<std::uint64_t>(size - data, Entry().size) : 0;
}

bool ArchiveWalk::Open() {
  // Drops an error left by earlier work, so that the one taken after the open belongs to the open.
  session_.dos.TakeLastError();
  StatusCode status = reader_.Open(path_);
  const int error = session_.dos.TakeLastError();
  // A salvage takes any file: with no archive header at its start, members
  // are looked for from there.
  const bool anyFile = status == archive::kMagicNotFound ||
                       (status == archive::kReadWriteError && error == 0 && ArchiveSize() != 0);
  // An empty file and a read that the host refused are not let through: they keep their status and
  // end in the messages below, salvage or not.
  if (session_.options.salvage && anyFile) status = archive::kSuccess;
  if (status == archive::kSuccess && session_.options.salvage) {
    std::uint64_t size = 0;
    // A length that cannot be told stands for a pipe here. `salvage_` is still null on this way
    // out, and the closed reader makes Next give false.
    if (!reader_.ArchiveSize(size)) {
      SayAboutArchive("--salvage needs an archive file that it can read again, not a pipe",
                      Outcome::Failed, ArchiveProblem::kNotSeekable);
      reader_.Close();
      return false;
    }
    // From here on Salvaging() is true, which is what sends Next and Expand down their salvaging
    // routes.
    salvage_ = std::make_unique<archive::SalvageWalk>(reader_, size);
    // test and extract expand every member they reach, and settle each.
    if (session_.options.command == Command::Test || session_.options.command == Command::Extract) {
      salvage_->SettleAfterExpanding();
    }
  }
  if (status == archive::kSuccess) return true;
  std::string what;
  // Stands for the last three branches, which set no kind of their own: the empty file, the one
  // too short, and the one with no archive header.
  ArchiveProblem kind = ArchiveProblem::kNotAnArchive;
  // Only a missing path that ends like an archive's name gets the short message. Another missing
  // path falls to the next branch and is told in the host's words, but its kind is kNotFound all
  // the same.
  if (status == archive::kCannotOpen && error == ENOENT && EndsInQxf(path_)) {
    what = "no such archive";
    kind = ArchiveProblem::kNotFound;
  } else if (status == archive::kCannotOpen) {
    what = "cannot open it: " + (error != 0 ? HostError(error) : std::string("not a file"));
    kind = error == ENOENT ? ArchiveProblem::kNotFound : ArchiveProblem::kUnreadable;
  } else if (status == archive::kReadWriteError && error != 0) {
    // A read error with a host error behind it is a real failure to read. Without one the file
    // merely ended too soon, so this test has to come before the two on the length.
    what = "cannot read it: " + HostError(error);
    kind = ArchiveProblem::kUnreadable;
  } else if (status == archive::kReadWriteError && ArchiveSize() == 0) {
    what = "not a .QXF archive: the file is empty";
  } else if (status == archive::kReadWriteError) {
    what = "not a .QXF archive: the file is too short";
  } else {
    what = "not a .QXF archive";
  }
  SayAboutArchive(what, Outcome::Failed, kind);
  reader_.Close();
  return false;
}

// Must test the same things in the same order as ReadFailure: callers ask for the kind only when
// that gave a message, and kNone would then leave the problem unrecorded.
ArchiveProblem ArchiveWalk::ReadProblem(StatusCode status, int error) const {
  if (error != 0) return ArchiveProblem::kUnreadable;
  if (status == archive::kWorkAreaRefused) return ArchiveProblem::kOutOfMemory;
  return ArchiveProblem::kNone;
}

// An empty result means that neither the host nor a lack of memory is behind the status; the
// callers then word the failure themselves, mostly as damage. A host error goes before refused
// memory.
std::string ArchiveWalk::ReadFailure(StatusCode status, int error) const {
  if (error != 0) return "cannot read the archive: " + HostError(error);
  if (status == archive::kWorkAreaRefused) OutOfMemory();
  return {};
}

bool ArchiveWalk::ReadComment(std::string& comment) {
  session_.dos.TakeLastError();
  const StatusCode status = reader_.ReadComment(comment);
  if (status == archive::kSuccess) return true;
  const int error = session_.dos.TakeLastError();
  const std::string failure = ReadFailure(status, error);
  SayAboutArchive(failure.empty() ? "damaged archive: the file ends before its comment" : failure,
                  Outcome::Incomplete,
                  failure.empty() ? ArchiveProblem::kDamaged : ReadProblem(status, error));
  // A salvage looks for members all the same.
  if (!Salvaging()) damaged_ = true;
  return false;
}

bool ArchiveWalk::Next() {
  if (Salvaging()) return NextSalvaging();
  if (damaged_ || !reader_.IsOpen() || !reader_.HasNext()) return false;
  // An empty `shown_` can mean "no member yet" because a member without a name is shown as two
  // quotation marks, never as nothing.
  const bool first = shown_.empty();
  const std::string previous = shown_;
  session_.dos.TakeLastError();
  // What was said belongs to the member being left, so it is dropped before the step, even if the
  // step fails.
  said_.clear();
  const StatusCode status = reader_.NextEntry();
  const int error = session_.dos.TakeLastError();
  if (status == archive::kSuccess) {
    shown_ = DisplayName(StoredName());
    // An empty name still needs something to show.
    if (shown_.empty()) shown_ = "\"\"";
    return true;
  }
  // Set for a broken chain and a failed read alike, so a further call gives false without a second
  // report.
  damaged_ = true;
  std::string failure = ReadFailure(status, error);
  if (failure.empty()) {
    failure = first ? "damaged archive: no member can be read after the comment"
                    : "damaged archive: the chain of members breaks off after " + previous;
    failure += " (--salvage looks for the members after the break)";
    SayAboutArchive(failure, Outcome::Incomplete, ArchiveProblem::kBrokenChain);
    return false;
  }
  SayAboutArchive(failure, Outcome::Incomplete, ReadProblem(status, error));
  return false;
}

bool ArchiveWalk::NextSalvaging() {
  if (damaged_ || !reader_.IsOpen()) return false;
  const std::string previous = shown_;
  said_.clear();
  bool reached = false;
  session_.dos.TakeLastError();
  const StatusCode status = salvage_->Next(reached);
  const int error = session_.dos.TakeLastError();
  // Told before the status is looked at, so that breaks met ahead of a failed read are still
  // reported. `shown_` has not changed yet, so `previous` names the member before the break.
  for (const archive::ChainBreak& broken : salvage_->Breaks()) {
    if (onBreak_) onBreak_(broken);
    if (sayBreaks_) SayBreak(broken, previous);
  }
  if (status != archive::kSuccess) {
    const std::string failure = ReadFailure(status, error);
    SayAboutArchive(failure.empty() ? "cannot read the archive" : failure, Outcome::Incomplete,
                    failure.empty() ? ArchiveProblem::kUnreadable : ReadProblem(status, error));
    damaged_ = true;
    return false;
  }
  // A success that reached nothing is the plain end of the walk: no message, no count, and the
  // copies are not asked.
  if (!reached) return false;
  // Only kScan counts as found by scanning; any other way of being reached counts for the chain.
  ++(salvage_->HowReached() == archive::Reached::kScan ? foundByScanning_ : foundByChain_);
  // The copies walk in step, whether or not the member is asked for.
  if (copies_ != nullptr) {
    // Thrown away here. ExpandSalvagingOnce asks again for the same member, gets the same answer,
    // and keeps its own list.
    std::vector<std::size_t> missing;
    copies_->Match(reader_, salvage_->Bounds(), missing);
  }
  shown_ = DisplayName(StoredName());
  if (shown_.empty()) shown_ = "\"\"";
  return true;
}

// Puts one sentence together from where the chain broke, what is wrong there, and where the walk
// goes on. A break after A.TXT of kind kPastEnd with target 900 and nothing found later reads "the
// chain breaks after A.TXT: its next member would start at byte 900, past the end of the file;
// scanning found no more members".
void ArchiveWalk::SayBreak(const archive::ChainBreak& broken, const std::string& previous) {
  const std::string at = "byte " + Grouped(broken.target);
  // A break with no `from` has no member before it, so the text speaks of the comment and of the
  // first member instead.
  const bool afterComment = !broken.from;
  // Handled apart because no chain was being followed: the problem is kDamaged, not kBrokenChain.
  // The empty case in the switch below only completes the list of kinds.
  if (broken.kind == archive::BreakKind::kNoArchiveHeader) {
    SayAboutArchive(
        std::string("damaged archive: no archive header at the start of the file; ") +
            (broken.resumed ? "scanning found a member at byte " + Grouped(*broken.resumed)
                            : "scanning found no members"),
        Outcome::Incomplete, ArchiveProblem::kDamaged);
    return;
  }
  std::string what = "damaged archive: the chain breaks after " +
                     (afterComment ? std::string("the comment") : previous) + ": ";
  const std::string member = afterComment ? "the first member" : "its next member";
  switch (broken.kind) {
    case archive::BreakKind::kBackwards:
      what += member + " would start at " + at + ", before it";
      break;
    case archive::BreakKind::kPastEnd:
      what += member + " would start at " + at + ", past the end of the file";
      break;
    case archive::BreakKind::kNotAHeader:
      what += "no member header at " + at + ", where " + member + " should start";
      break;
    case archive::BreakKind::kCutShort:
      what += "the member header at " + at + " is cut short by the end of the file";
      break;
    case archive::BreakKind::kMoreAfterLast:
      what += "it is marked as the last member, but another follows";
      break;
    case archive::BreakKind::kNoArchiveHeader: break;
  }
  // A break with a shift must also carry `resumed`, which is read here without a test. The sign is
  // dropped for the message: shifts of -120 and 120 both miss by 120 bytes.
  if (broken.shift != 0) {
    what += "; the links after an earlier break miss by " +
            Grouped(static_cast<std::uint64_t>(broken.shift < 0 ? -broken.shift : broken.shift)) +
            " bytes alike: a member at byte " + Grouped(*broken.resumed);
  } else {
    what += broken.resumed ? "; scanning found a member at byte " + Grouped(*broken.resumed)
                           : "; scanning found no more members";
  }
  SayAboutArchive(what, Outcome::Incomplete, ArchiveProblem::kBrokenChain);
}

archive::Reached ArchiveWalk::HowReached() const {
  return salvage_ ? salvage_->HowReached() : archive::Reached::kChain;
}

// Without a salvage the end counts as 0, and so the result is 0. Otherwise data from byte 900 with
// its end at 1500 gives 600, and an end at or before the data gives 0 instead of wrapping.
std::uint64_t ArchiveWalk::SalvagedPackedSize() const {
  const std::uint64_t end = salvage_ ? salvage_->DataEnd() : 0;
  const std::uint64_t data = reader_.DataOffset();
  return end > data ? end - data : 0;
}

void ArchiveWalk::SayAboutArchive(std::string what, Outcome outcome, ArchiveProblem kind) {
  // Every call is reported, though only the first is kept. This has to come before `what` is moved
  // from.
  session_.report.Archive(path_, what, outcome);
  // The first is what marred the rest.
  if (problemKind_ != ArchiveProblem::kNone) return;
  problem_ = std::move(what);
  problemKind_ = kind;
}

void ArchiveWalk::Say(std::string_view what, Outcome outcome) {
  session_.report.Member(path_, shown_, what, outcome);
  // Overwritten by each report, so Said() gives the latest about the member, whereas Problem()
  // keeps the first about the archive.
  said_ = what;
}

// By default one thread for each core; extract leaves one core to the
// writing of the files.
unsigned ArchiveWalk::Jobs() const {
  // A number given by the user is taken as it stands, for extract too.
  if (session_.options.jobs != 0) return session_.options.jobs;
  const unsigned cores = archive::AvailableCores();
  // With 4 cores extract gets 3 threads and the other commands 4; a single core is never reduced
  // to 0.
  return session_.options.command == Command::Extract && cores > 1 ? cores - 1 : cores;
}

// A large LZW member, more than one thread, and an archive that can be
// sought in: one read from a pipe is decoded in order. The threads are
// started for the first such member; when they cannot be, every member is
// decoded in order.
archive::ParallelExpander* ArchiveWalk::Parallel() {
  const archive::EntryHeader& entry = reader_.Entry();
  if (!entry.IsLzw() || entry.size < archive::kParallelMemberBytes || parallelRefused_)
    return nullptr;
  // Once made, the threads serve every later member that passes the test above, without asking for
  // the number of jobs or the length again.
  if (parallel_) return parallel_.get();
  const unsigned jobs = Jobs();
  if (jobs <= 1 || ArchiveSize() == 0) return nullptr;
  try {
    parallel_ = std::make_unique<archive::ParallelExpander>(jobs);
  } catch (const std::bad_alloc&) {
    parallelRefused_ = true;
  } catch (const std::system_error&) {
    parallelRefused_ = true;
  }
  // Still null when the making threw, as the assignment was never reached; `parallelRefused_` then
  // keeps later members from trying again.
  return parallel_.get();
}

Outcome ArchiveWalk::Expand(archive::OutputSink& sink, std::string_view writing,
                            const std::function<void(std::uint64_t)>& onProgress,
                            std::string* failure) {
  // A salvage has learnt what the member holds already, by the same way.
  if (Salvaging()) {
    // Dropped at the end: a caller that needs to know what came out calls ExpandSalvaging itself.
    // No `again` is passed either, so a repeated expansion would go into the same sink.
    archive::SalvagedData data;
    return ExpandSalvaging(sink, writing, data, onProgress, failure);
  }
  // The archive's position costs a system call: it is asked only for a bar
  // that may show, or a caller that asks.
  std::function<void(std::uint64_t)> told;
  if (onProgress || (progress_ != nullptr && progress_->Shown())) {
    // Takes no notice of the count it is given and asks for the place in the archive instead. It
    // holds references to this call's arguments, so it must not outlive the call.
    told = [&](std::uint64_t) {
      const std::uint64_t done = session_.dos.Position(reader_.ArchiveHandle());
      if (onProgress) onProgress(done);
      if (progress_ != nullptr) progress_->Update(done);
    };
  }
  // Counts the bytes that pass and remembers a failed write. That is needed because
  // kReadWriteError alone does not say which side failed.
  WatchSink watch(sink, std::move(told));
  archive::ParallelExpander* parallel = Parallel();
  // Cleared so that damage found in an earlier member is not told of this one.
  damage_ = {};
  StatusCode status = archive::kSuccess;
  session_.dos.TakeLastError();
  if (parallel != nullptr) {
    status = parallel->Expand(reader_, session_.memory, watch);
    // Damage is told, and its good bytes written, as decoding in order does
    // it: once more, past the bytes written already.
    if (status == archive::kReadWriteError && !watch.WriteFailed() &&
        session_.dos.LastError() == 0) {
      // The second run starts again at the member's first byte. If 40,000 bytes were written
      // before the damage, the first 40,000 of this run are dropped and the rest goes on through
      // `watch`, whose count so covers both runs. The run also fills in `damage_`.
      archive::SkippingSink rest(watch, watch.Written());
      status = ExpandLzw(rest);
    }
  } else if (reader_.Entry().IsLzw() && reader_.Entry().size != 0) {
    status = ExpandLzw(watch);
  } else {
    status = reader_.Expand(session_.memory, watch);
    if (status == archive::kReadWriteError && !watch.WriteFailed() &&
        session_.dos.LastError() == 0) {
      // Stored data gives one byte out for each byte in, so the place follows from the count: data
      // from byte 900 with 120 bytes written ends at byte 1020. It is marked as cut short, not
      // broken, since stored bytes hold no codes that could make no sense.
      damage_ = {true, false, reader_.DataOffset() + watch.Written(), watch.Written()};
    }
  }
  const int error = session_.dos.TakeLastError();
  // Set for a failure too, so that the caller learns how much came out before it.
  bytesOut_ = watch.Written();
  fault_ = ExpandFault::kNone;
  if (status == archive::kSuccess) return Outcome::Done;
  SayOrLeave(ExpandFailure(status, watch.WriteFailed(), writing, error), failure);
  return Outcome::Incomplete;
}

// An LZW member decoded as one run, so that where its damage lies is known.
StatusCode ArchiveWalk::ExpandLzw(archive::OutputSink& sink) {
  return archive::ExpandLzwFindingDamage(reader_, session_.memory, sink, damage_);
}

void ArchiveWalk::SayOrLeave(std::string what, std::string* failure) {
  if (failure != nullptr) {
    *failure = std::move(what);
  } else {
    Say(what, Outcome::Incomplete);
  }
}

// Picks the cause in a fixed order: full disk, other failed write, failed read or refused memory,
// and damage only when none of these holds. Sets `fault_` along with the text, so the two agree.
std::string ArchiveWalk::ExpandFailure(StatusCode status, bool writeFailed,
                                       std::string_view writing, int error) {
  const archive::EntryHeader& entry = reader_.Entry();
  if (status == archive::kDiskFull) {
    fault_ = ExpandFault::kDiskFull;
    return "cannot write " + std::string(writing) + ": the disk is full";
  }
  // Asked before the read failure, because a host error left by a write would otherwise be told as
  // one of reading the archive.
  if (writeFailed) {
    fault_ = ExpandFault::kWriteFailed;
    return "cannot write " + std::string(writing) +
           (error != 0 ? ": " + HostError(error) : std::string());
  }
  if (std::string failure = ReadFailure(status, error); !failure.empty()) {
    // A message from ReadFailure has just two causes, so without a host error it was the memory.
    fault_ = error != 0 ? ExpandFault::kReadFailed : ExpandFault::kOutOfMemory;
    return failure;
  }
  // A salvage goes on past damage: what stops it is the archive itself.
  fault_ = ExpandFault::kReadFailed;
  if (Salvaging()) return "cannot read the archive";
  // Where the place of the damage is known, its own mark decides. Otherwise the last read does:
  // one that came short means that the archive ended inside the data.
  const bool cutShort = damage_.known ? !damage_.broken : session_.dos.LastReadCameShort();
  fault_ = cutShort ? ExpandFault::kDataCutShort : ExpandFault::kDataBroken;
  if (damage_.known) {
    // For a stored member of 300 bytes with damage at offset 1020 after 120 good bytes, this says
    // that the stored data ends at byte 1,020 of the archive and good output stops after 120 of
    // the member's 300 bytes.
    return std::string("damaged data: ") + (entry.IsLzw() ? "the code stream" : "the stored data") +
           (damage_.broken ? " is broken (a code that stands for nothing yet) at byte "
                           : " ends at byte ") +
           Grouped(damage_.offset) + " of the archive; good output stops after " +
           Grouped(damage_.good) + " of the member's " + Grouped(entry.size) + " bytes";
  }
  const char* data = entry.IsLzw() ? "the code stream" : "the stored data";
  const char* how = cutShort ? " ends" : " is broken";
  return std::string("damaged data: ") + data + how + " before the member's " +
         Ordinal(entry.size) + " byte";
}

// Expands, then settles where the member ends, and starts over when that end has moved. Damage
// does not make the outcome Incomplete: it is left to `result`, and Done means only that nothing
// failed to read or write.
Outcome ArchiveWalk::ExpandSalvaging(archive::OutputSink& sink, std::string_view writing,
                                     archive::SalvagedData& result,
                                     const std::function<void(std::uint64_t)>& onProgress,
                                     std::string* failure,
                                     const std::function<archive::OutputSink*()>& again) {
  archive::OutputSink* into = &sink;
  for (;;) {
    const StatusCode status = ExpandSalvagingOnce(*into, writing, result, onProgress, failure);
    // The failure was already reported, or left in `failure`, by ExpandSalvagingOnce.
    if (status != archive::kSuccess) return Outcome::Incomplete;
    // What follows a member marked the last is looked for once its stream's
    // end is known; where another member follows, the data ended there.
    bool moved = false;
    session_.dos.TakeLastError();
    if (const StatusCode settled = salvage_->Settle(result, moved); settled != archive::kSuccess) {
      // Settling writes nothing, hence the false for a failed write: the text can only blame the
      // reading or the memory.
      SayOrLeave(ExpandFailure(settled, false, writing, session_.dos.TakeLastError()), failure);
      return Outcome::Incomplete;
    }
    if (!moved) return Outcome::Done;
    // Asked for only when the end moved, as the bytes already in the first sink came from data
    // taken too far. A null sink ends the expansion with no message from here.
    if (again) into = again();
    if (into == nullptr) return Outcome::Incomplete;
  }
}

StatusCode ArchiveWalk::ExpandSalvagingOnce(archive::OutputSink& sink, std::string_view writing,
                                            archive::SalvagedData& result,
                                            const std::function<void(std::uint64_t)>& onProgress,
                                            std::string* failure) {
  // Read anew for each run, since the packed size changes when settling moves the member's end.
  const std::uint64_t start = reader_.DataOffset();
  const std::uint64_t packed = SalvagedPackedSize();
  const std::uint64_t size = reader_.Entry().size;
  WatchSink watch(sink, [&](std::uint64_t written) {
    if (size == 0) return;
    // The place in the archive is reckoned from the output. With data from byte 1000, 600 packed
    // bytes and a size of 1200, 300 bytes written give 1000 + 600 * 300 / 1200 = 1150. Multiplying
    // first keeps the fraction from being lost, and the lesser of the two counts stops the bar at
    // the member's end. A size of 0 has left already, before the division.
    const std::uint64_t done = start + packed * std::min(written, size) / size;
    if (onProgress) onProgress(done);
    if (progress_ != nullptr) progress_->Update(done);
  });
  std::vector<archive::MemberCopy> copies;
  if (copies_ != nullptr) {
    // Started afresh, so that nothing the copies gave for the member before remains.
    fromCopies_ = MemberFromCopies{copies_, {}, {}, false};
    copies = copies_->Match(reader_, salvage_->Bounds(), fromCopies_.missing);
    // The archive itself is always copy 0 of the list, so it takes two entries for another copy to
    // have the member.
    fromCopies_.used = copies.size() > 1;
  }
  // Matching the copies reads files too; an error from there must not be taken for one of this
  // expansion.
  session_.dos.TakeLastError();
  StatusCode status = archive::kSuccess;
  if (copies.size() > 1) {
    status = archive::ExpandFromCopies(copies, session_.memory, watch, fromCopies_.combined);
    // Copied out, so that the caller finds the result in the same place with or without copies,
    // while FromCopies() keeps its own.
    result = fromCopies_.combined.data;
  } else {
    // A large LZW member's cycles are decoded ahead on the threads of -j.
    archive::ParallelExpander* parallel = Parallel();
    status = archive::ExpandSalvaging(reader_, session_.memory, watch, salvage_->Bounds(), result,
                                      parallel != nullptr ? &parallel->Ahead() : nullptr);
  }
  const int error = session_.dos.TakeLastError();
  bytesOut_ = watch.Written();
  // ExpandFailure below replaces this when the status is a failure.
  fault_ = ExpandFault::kNone;
  if (status != archive::kSuccess) {
    SayOrLeave(ExpandFailure(status, watch.WriteFailed(), writing, error), failure);
  }
  // The status goes back as it is; ExpandSalvaging makes the outcome of it and settles only after
  // a success.
  return status;
}

}  // namespace briskout::qxf
