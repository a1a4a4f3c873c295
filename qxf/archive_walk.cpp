#include "qxf/archive_walk.h"

#include "archive/status.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

using archive::StatusCode;

ArchiveWalk::ArchiveWalk(Session& session, std::string path)
    : session_(session), path_(std::move(path)), reader_(session.watched) {}

std::uint64_t ArchiveWalk::ArchiveSize() {
  std::uint64_t size = 0;
  return reader_.ArchiveSize(size) ? size : 0;
}

bool ArchiveWalk::Open() {
  const StatusCode status = reader_.Open(path_);
  if (status == archive::kSuccess) return true;
  const int error = session_.dos.LastError();
  std::string what;
  if (status == archive::kCannotOpen) {
    what = "cannot open it: " + (error != 0 ? HostError(error) : std::string("not a file"));
  } else if (status == archive::kReadWriteError && error != 0) {
    what = "cannot read it: " + HostError(error);
  } else if (status == archive::kReadWriteError && ArchiveSize() == 0) {
    what = "not a .QXF archive: the file is empty";
  } else if (status == archive::kReadWriteError) {
    what = "not a .QXF archive: the file is too short";
  } else {
    what = "not a .QXF archive";
  }
  SayAboutArchive(what, Outcome::Failed);
  reader_.Close();
  return false;
}

std::string ArchiveWalk::ReadFailure(StatusCode status) const {
  const int error = session_.dos.LastError();
  if (error != 0) return "cannot read the archive: " + HostError(error);
  if (status == archive::kWorkAreaRefused) return "not enough memory";
  return {};
}

bool ArchiveWalk::ReadComment(std::string& comment) {
  const StatusCode status = reader_.ReadComment(comment);
  if (status == archive::kSuccess) return true;
  const std::string failure = ReadFailure(status);
  SayAboutArchive(failure.empty() ? "damaged archive: the file ends before its comment" : failure,
                  Outcome::Incomplete);
  damaged_ = true;
  return false;
}

bool ArchiveWalk::Next() {
  if (damaged_ || !reader_.IsOpen() || !reader_.HasNext()) return false;
  const bool first = shown_.empty();
  const std::string previous = shown_;
  const StatusCode status = reader_.NextEntry();
  if (status == archive::kSuccess) {
    shown_ = DisplayName(StoredName());
    // An empty name still needs something to show.
    if (shown_.empty()) shown_ = "\"\"";
    return true;
  }
  damaged_ = true;
  std::string failure = ReadFailure(status);
  if (failure.empty()) {
    failure = first ? "damaged archive: no member can be read after the comment"
                    : "damaged archive: the chain of members breaks off after " + previous;
  }
  SayAboutArchive(failure, Outcome::Incomplete);
  return false;
}

void ArchiveWalk::SayAboutArchive(std::string what, Outcome outcome) {
  session_.report.Archive(path_, what, outcome);
  problem_ = std::move(what);
}

void ArchiveWalk::Say(std::string_view what, Outcome outcome) {
  session_.report.Member(path_, shown_, what, outcome);
}

Outcome ArchiveWalk::Expand(archive::OutputSink& sink, std::string_view writing,
                            const std::function<void(std::uint64_t)>& onProgress) {
  const archive::EntryHeader& entry = reader_.Entry();
  WatchSink watch(sink, [&](std::uint64_t) {
    if (onProgress) onProgress(session_.dos.Position(reader_.ArchiveHandle()));
  });
  const StatusCode status = reader_.Expand(session_.Area(), session_.Lzw(), watch);
  if (status == archive::kSuccess) return Outcome::Done;

  const int error = session_.dos.LastError();
  std::string what;
  if (status == archive::kDiskFull) {
    what = "cannot write " + std::string(writing) + ": the disk is full";
  } else if (watch.WriteFailed()) {
    what = "cannot write " + std::string(writing) +
           (error != 0 ? ": " + HostError(error) : std::string());
  } else if (std::string failure = ReadFailure(status); !failure.empty()) {
    what = failure;
  } else {
    const char* data = entry.IsLzw() ? "the code stream" : "the stored data";
    const char* how = session_.dos.LastReadCameShort() ? " ends" : " is broken";
    what = std::string("damaged data: ") + data + how + " before the member's " +
           Ordinal(entry.size) + " byte";
  }
  Say(what, Outcome::Incomplete);
  return Outcome::Incomplete;
}

}  // namespace briskout::qxf
