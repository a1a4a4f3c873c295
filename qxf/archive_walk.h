// One archive read through the library's reader, member by member, with
// qxf's messages for whatever goes wrong on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/damage.h"
#include "archive/output_sink.h"
#include "archive/parallel_expand.h"
#include "archive/reader.h"
#include "archive/salvage.h"
#include "qxf/archive_copies.h"
#include "qxf/progress.h"
#include "qxf/report.h"
#include "qxf/session.h"

namespace briskout::qxf {

// What went wrong with an archive as a whole; the names of the JSON
// document's error kinds.
enum class ArchiveProblem {
  kNone,
  kNotFound,      // no file at the path
  kUnreadable,    // it cannot be opened or read
  kNotAnArchive,  // no archive header: not a .QXF archive, empty or too short
  kNotSeekable,   // --salvage of a pipe
  kDamaged,       // the file ends before the comment does; --salvage: no archive header
  kBrokenChain,   // the chain of members breaks off
  kOutOfMemory,   // the decoder's memory could not be had
};
const char* ProblemName(ArchiveProblem problem);

// Why a member's expansion stopped; the names of the JSON document's
// reasons.
enum class ExpandFault {
  kNone,
  kDataCutShort,  // the archive ends inside the member's data
  kDataBroken,    // the data makes no sense before the member's end
  kReadFailed,    // reading the archive failed
  kOutOfMemory,   // the decoder's memory could not be had
  kDiskFull,      // writing failed for want of room
  kWriteFailed,   // writing failed otherwise
};
const char* FaultName(ExpandFault fault);

class ArchiveWalk {
 public:
  ArchiveWalk(Session& session, std::string path);

  // Opens the archive and checks that it is one; reports it when not.
  bool Open();
  // Reads the comment (before the first member); false after reporting.
  bool ReadComment(std::string& comment);
  // Steps to the next member; false at the end, or after reporting a chain
  // that breaks off.
  bool Next();

  const archive::EntryHeader& Entry() const { return reader_.Entry(); }
  std::string_view StoredName() const { return reader_.Entry().Name(); }
  // The member's name as listings show it.
  const std::string& Shown() const { return shown_; }
  archive::Reader& Reader() { return reader_; }
  const std::string& Path() const { return path_; }
  // The archive's length, 0 when it cannot be told (standard input).
  std::uint64_t ArchiveSize();
  // Of the current member's size, the bytes that the archive holds after
  // the start of its data: all of a stored member's in a whole archive.
  std::uint64_t SizeHeld();
  // The bar that hears how far the expansions have come; none: no bar.
  void SetProgress(Progress* progress) { progress_ = progress; }

  // Expands the current member into `sink`; `writing` names where the
  // bytes go, for a message about a failed write. Reports a failure, and
  // gives Done or Incomplete. `onProgress` hears how far into the archive
  // the reading has come. With `failure`, the message for a failure is
  // left there for the caller to finish and report.
  Outcome Expand(archive::OutputSink& sink, std::string_view writing,
                 const std::function<void(std::uint64_t)>& onProgress = {},
                 std::string* failure = nullptr);

  // --salvage: Open prepares a walk that looks past a broken chain (which
  // needs an archive that can be read again, not standard input), Next
  // reports each break and goes on, and ExpandSalvaging goes on past damage.
  bool Salvaging() const { return salvage_ != nullptr; }
  // How the current member was reached; the chain, when not salvaging.
  archive::Reached HowReached() const;
  // From the member's first data byte to the member found after it, or to
  // the end of the file.
  std::uint64_t SalvagedPackedSize() const;
  // Where the current member's archive starts in the file: 0 but for an
  // archive that a salvage found inside it.
  std::uint64_t ArchiveStart() const { return salvage_ ? salvage_->ArchiveStart() : 0; }
  std::uint64_t FoundByChain() const { return foundByChain_; }
  std::uint64_t FoundByScanning() const { return foundByScanning_; }
  // Whether the current member's archive starts with an archive header.
  bool ArchiveHeaderIntact() const { return !salvage_ || salvage_->ArchiveHeaderIntact(); }
  // With false, the breaks are not told as messages (qxf scan tells what
  // it found its own way).
  void SayBreaks(bool say) { sayBreaks_ = say; }
  // Hands each break to `hear` as the walk meets it.
  void OnBreak(std::function<void(const archive::ChainBreak&)> hear) { onBreak_ = std::move(hear); }
  // Expands the current member into `sink`, going on past damage; `result`
  // says what came out. Reports a read or write that failed (Incomplete),
  // but not the damage. Where the member's data turns out to end before
  // the walk took it to (another member follows one marked the last), it
  // is expanded again, into the sink that `again` gives (none: the same
  // sink, for one that keeps nothing; nullptr from it: Incomplete).
  Outcome ExpandSalvaging(archive::OutputSink& sink, std::string_view writing,
                          archive::SalvagedData& result,
                          const std::function<void(std::uint64_t)>& onProgress = {},
                          std::string* failure = nullptr,
                          const std::function<archive::OutputSink*()>& again = {});

  // --also: the other copies of the archive, whose members stand in where
  // its own are damaged.
  void UseCopies(ArchiveCopies* copies) { copies_ = copies; }
  // What the copies gave for the member last expanded; none without --also.
  const MemberFromCopies* FromCopies() const { return copies_ != nullptr ? &fromCopies_ : nullptr; }

  // Why the last expansion stopped, kNone when it did not; the bytes it
  // gave, and where the damage was when it was damage.
  ExpandFault Fault() const { return fault_; }
  std::uint64_t BytesOut() const { return bytesOut_; }
  const archive::DataDamage& Damage() const { return damage_; }

  // Reports something about the current member.
  void Say(std::string_view what, Outcome outcome);
  // Reports `what`, or leaves it in `failure` when that is given.
  void SayOrLeave(std::string what, std::string* failure);
  // What was last reported about the current member, "" when nothing.
  const std::string& Said() const { return said_; }
  // The first thing reported about the archive as a whole, "" when none,
  // and its kind.
  const std::string& Problem() const { return problem_; }
  ArchiveProblem ProblemKind() const { return problemKind_; }

 private:
  std::string ReadFailure(archive::StatusCode status, int error) const;
  unsigned Jobs() const;
  archive::ParallelExpander* Parallel();
  void SayAboutArchive(std::string what, Outcome outcome, ArchiveProblem kind);
  // The kind of a read that failed, by its status.
  ArchiveProblem ReadProblem(archive::StatusCode status, int error) const;
  bool NextSalvaging();
  archive::StatusCode ExpandSalvagingOnce(archive::OutputSink& sink, std::string_view writing,
                                          archive::SalvagedData& result,
                                          const std::function<void(std::uint64_t)>& onProgress,
                                          std::string* failure);
  void SayBreak(const archive::ChainBreak& broken, const std::string& previous);
  // The message for a failed expansion: a read or write that failed, or
  // else damaged data.
  archive::StatusCode ExpandLzw(archive::OutputSink& sink);
  std::string ExpandFailure(archive::StatusCode status, bool writeFailed, std::string_view writing,
                            int error);

  Session& session_;
  Progress* progress_ = nullptr;
  std::string path_;
  archive::Reader reader_;
  std::string shown_;
  std::string problem_;
  bool damaged_ = false;
  // Where the data of the member last expanded turned out damaged.
  archive::DataDamage damage_;
  ArchiveProblem problemKind_ = ArchiveProblem::kNone;
  std::string said_;
  ExpandFault fault_ = ExpandFault::kNone;
  std::uint64_t bytesOut_ = 0;
  std::unique_ptr<archive::SalvageWalk> salvage_;
  std::unique_ptr<archive::ParallelExpander> parallel_;  // -j: made for the first large LZW member
  bool parallelRefused_ = false;
  std::uint64_t foundByChain_ = 0;
  std::uint64_t foundByScanning_ = 0;
  ArchiveCopies* copies_ = nullptr;
  MemberFromCopies fromCopies_;
  std::function<void(const archive::ChainBreak&)> onBreak_;
  bool sayBreaks_ = true;
};

}  // namespace briskout::qxf
