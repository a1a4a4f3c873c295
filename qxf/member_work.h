// The frame that every command that reads members runs in: each archive of
// the run opened in turn, its progress bar, its members handed one by one to
// the command, the patterns that matched nothing reported once at the end,
// and with --salvage the summary of what came back; with --json, the one
// document of the run, a member at a time. A command says only what it
// does with a member, and what became of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "qxf/archive_walk.h"
#include "qxf/json_fields.h"
#include "qxf/member_selection.h"
#include "qxf/progress.h"
#include "qxf/salvage_report.h"
#include "qxf/session.h"

namespace briskout::qxf {

class MemberWork {
 public:
  virtual ~MemberWork() = default;

  // Before archive `index` of the run is opened; false leaves it out,
  // after saying why.
  virtual bool BeforeArchive(std::size_t /*index*/) { return true; }
  // The archive is open and its bar set up.
  virtual void ArchiveOpened(ArchiveWalk& /*walk*/, Progress& /*progress*/) {}
  // Whether the walk's current member is one to work on.
  virtual bool Wants(ArchiveWalk& walk, MemberSelection& selection) {
    return selection.Selects(walk.StoredName());
  }
  // One member to work on; with --salvage, what it holds goes into
  // `salvaged`.
  virtual void Member(ArchiveWalk& walk, SalvagedArchive& salvaged) = 0;
  // What became of the member that Member last worked on, for the JSON
  // document.
  virtual MemberResult TakeResult() { return {}; }
  // After the archive's last member, the bar taken off.
  virtual void ArchiveDone(ArchiveWalk& /*walk*/) {}
  // Whether the progress bar may show at all.
  virtual bool BarShown() const { return true; }
};

// Every archive of the session's options through `work`; with --json, into
// the document of `command`.
void WalkArchives(Session& session, MemberSelection& selection, MemberWork& work,
                  std::string_view command = "");

}  // namespace briskout::qxf
