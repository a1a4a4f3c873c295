// What `qxf list` learns about an archive, and the table it prints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/salvage.h"
#include "platform/dos.h"
#include "qxf/archive_walk.h"
#include "qxf/session.h"

namespace briskout::qxf {

struct ListedMember {
  std::uint64_t index = 0;  // in the order of the walk, from 0
  std::string storedName;   // the name's bytes as stored, code page 437
  std::uint32_t size = 0;
  std::uint64_t packedSize = 0;  // from the data's start to the next entry or the end
  bool packedKnown = true;       // false: the end of a pipe is not known yet
  std::uint8_t method = 0;
  platform::DosDateTime stamp;
  std::uint32_t offset = 0;         // of the entry's header
  std::uint32_t dataOffset = 0;     // of its first data byte
  bool foundByScanning = false;     // --salvage: reached by scanning, not by the chain
  std::uint64_t archiveOffset = 0;  // --salvage: where its archive starts in the file
  bool IsLzw() const;
};

struct ListedArchive {
  std::string path;  // as the user named it
  bool opened = false;
  std::optional<std::string> comment;  // the bytes as stored; none when not read
  std::vector<ListedMember> members;   // none when they went to a visitor
  std::string problem;                 // what went wrong, "" when nothing did
  ArchiveProblem problemKind = ArchiveProblem::kNone;
  bool salvaged = false;  // read with --salvage
  std::uint64_t foundByChain = 0;
  std::uint64_t foundByScanning = 0;
};

// The walk's current member as its header and place give it, the
// `index`th of the walk. Without `readToEnd`, the packed size of the last
// member of a pipe is left unknown rather than read to the end of it.
ListedMember DescribeMember(ArchiveWalk& walk, std::uint64_t index, bool readToEnd);

// Reads the archive's comment and every member's header; reports what
// goes wrong on the way. With `onMember`, each member goes to it as it is
// read and is not kept; `onComment` hears of the archive once its comment
// is read or could not be, before the first member; `onBreak` of each break
// in the chain that --salvage meets.
struct ListingVisitor {
  std::function<void(const ListedArchive&)> onComment;
  std::function<void(const ListedMember&)> onMember;
  std::function<void(const archive::ChainBreak&)> onBreak;
};
ListedArchive ReadListing(Session& session, const std::string& path,
                          const ListingVisitor& visitor = {});

// The table, a piece at a time, so that it is printed as the archive is
// read: the head (path, comment, column headings), one row per member,
// the total line; `longForm` adds the method, packed size and space saved;
// `quiet` leaves only the rows.
class ListingTable {
 public:
  ListingTable(bool longForm, bool quiet) : longForm_(longForm), quiet_(quiet) {}
  std::string Head(const ListedArchive& archive) const;
  std::string Row(const ListedMember& member);  // counted for the total
  std::string Total() const;

 private:
  bool longForm_;
  bool quiet_;
  std::uint64_t count_ = 0;
  std::uint64_t totalSize_ = 0;
  std::uint64_t totalPacked_ = 0;
};

// The whole table of an archive read with its members kept.
std::string ListingText(const ListedArchive& archive, bool longForm, bool quiet);

}  // namespace briskout::qxf
