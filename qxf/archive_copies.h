// --also: other copies of the archive being salvaged (backup floppies of
// one set), each walked as a salvage walks, in step with the archive.
//
// A member of a copy stands for the archive's member when its header is
// the same (name, method, size, date and time, and link), and it lies at
// the same place: the
// copies are walked forward only, and a member of a copy that lies before
// the place of the archive's member (as far as the members matched before
// have moved it) is one that the archive lacks, and is passed. A copy
// that matches no member is no copy of the archive: nothing is taken from
// it, and that is said at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive/salvage.h"
#include "archive/salvage_copies.h"
#include "qxf/json_document.h"
#include "qxf/session.h"

namespace briskout::qxf {

class ArchiveCopies;

// What the copies gave for one member.
struct MemberFromCopies {
  const ArchiveCopies* copies = nullptr;
  archive::CombinedData combined;
  // The copies (by number, 1 on) that have no member to stand for it.
  std::vector<std::size_t> missing;
  // Some copy had the member; else the archive's own bytes alone.
  bool used = false;

  // Some part came from a copy other than the archive, or the copies differ.
  bool Noteworthy() const;
};

class ArchiveCopies {
 public:
  // `archive` is the archive itself, copy 0; `paths` the copies, 1 on.
  ArchiveCopies(Session& session, std::string archive, const std::vector<std::string>& paths);
  ~ArchiveCopies();
  ArchiveCopies(const ArchiveCopies&) = delete;
  ArchiveCopies& operator=(const ArchiveCopies&) = delete;

  // Opens every copy; one that cannot be opened or read again is reported
  // and left out.
  void Open();
  // The copies of the member that `reader` is at (copy 0 first, at
  // `bounds`), each walked up to it; the same for the same member asked
  // again. `missing` gets the copies that have none. Asked for every
  // member of the archive, in turn: a member of a copy passed over on the
  // way is one that the archive lacks, and is reported.
  std::vector<archive::MemberCopy> Match(archive::Reader& reader,
                                         const archive::MemberBounds& bounds,
                                         std::vector<std::size_t>& missing);
  // Reports the members of each copy after the archive's last, and each
  // copy that matched no member.
  void Finish();

  // The path of copy `copy`, as named, for messages.
  std::string Shown(std::size_t copy) const;
  // [{"path", "path_hex", "members_matched", "members_only_here"}], copy 0
  // first.
  Json ArchiveJson() const;

 private:
  struct Copy;
  bool MatchOne(Copy& copy, std::size_t index, const archive::EntryHeader& entry,
                std::uint64_t offset, std::vector<archive::MemberCopy>& matched);
  // Passes over the member that `copy` stands at, which the archive lacks.
  void PassOver(Copy& copy);

  Session& session_;
  std::string archive_;
  std::vector<std::unique_ptr<Copy>> copies_;
  std::uint64_t archiveMatched_ = 0;
  // The member matched last, so that a second expansion finds the same.
  std::optional<std::uint64_t> at_;
  std::vector<archive::MemberCopy> matched_;
  std::vector<std::size_t> missing_;
};

// Which copy each part of the member came from and where the copies differ:
// "cycles 0-3 and 5-16 from GAMES.QXF, cycle 4 from backup/GAMES.QXF; the
// copies differ at data bytes 48,256-60,319: taken from backup/GAMES.QXF,
// whose cycle alone decodes cleanly".
std::string CopiesText(const MemberFromCopies& member);

// {"parts": [{"copy", "from", "to"}], "differences": [{"from", "to",
// "decided_by", "taken"}], "missing_from": [copy]}, or null without --also.
Json CopiesJson(const MemberFromCopies* member);

}  // namespace briskout::qxf
