/*
 * Reads an archive's comment and member headers into plain records and turns them into the text
 * table. ReadListing drives the walk and either keeps the members or hands each one to a visitor,
 * so a caller can print rows while the archive is still being read. ListingTable has to be used in
 * the order Head, Row for each member, Total, because Row builds up the sums that Total prints.
 * ListingText runs that order over an archive whose members were kept.
 */
#include "qxf/listing.h"

#include <cstdio>

#include "archive/format.h"
#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"

namespace briskout::qxf {

bool ListedMember::IsLzw() const { return method == archive::kLzwMethod; }

ListedMember DescribeMember(ArchiveWalk& walk, std::uint64_t index, bool readToEnd) {
  const archive::EntryHeader& entry = walk.Entry();
  ListedMember member;
  member.index = index;
  member.storedName = std::string(walk.StoredName());
  member.size = entry.size;
  member.method = entry.method;
  member.stamp = entry.stamp;
  member.offset = walk.Reader().EntryOffset();
  member.dataOffset = walk.Reader().DataOffset();
  // The size stays unknown only when three things meet: the entry has no next one to measure to,
  // the archive's size is 0 because the input is a pipe, and the caller did not ask for reading to
  // the end.
  if (walk.Salvaging()) {
    member.packedSize = walk.SalvagedPackedSize();
    member.foundByScanning = walk.HowReached() == archive::Reached::kScan;
    member.archiveOffset = walk.ArchiveStart();
  } else if (entry.next != 0 || readToEnd || walk.ArchiveSize() != 0) {
    walk.Reader().PackedSize(member.packedSize);
  } else {
    // packedSize keeps its 0 here, so packedKnown must be looked at to tell this from a member
    // without data.
    member.packedKnown = false;
  }
  return member;
}

ListedArchive ReadListing(Session& session, const std::string& path,
                          const ListingVisitor& visitor) {
  ListedArchive listed;
  listed.path = path;
  ArchiveWalk walk(session, path);
  listed.opened = walk.Open();
  listed.salvaged = walk.Salvaging();
  if (visitor.onBreak) walk.OnBreak(visitor.onBreak);
  // A salvage looks for members even when the comment cannot be read.
  std::string comment;
  const bool commentRead = listed.opened && walk.ReadComment(comment);
  if (commentRead) listed.comment = std::move(comment);
  // Called even when the archive did not open. The problem and the two counts are filled in only
  // after the walk, so the visitor still sees their defaults.
  if (visitor.onComment) visitor.onComment(listed);
  if (commentRead || (listed.opened && walk.Salvaging())) {
    for (std::uint64_t index = 0; walk.Next(); ++index) {
      // Nothing reads the members' data after this, so the last size of a pipe may be found by
      // reading to its end.
      ListedMember member = DescribeMember(walk, index, true);
      if (visitor.onMember) {
        visitor.onMember(member);
      } else {
        listed.members.push_back(std::move(member));
      }
    }
  }
  listed.problem = walk.Problem();
  listed.problemKind = walk.ProblemKind();
  listed.foundByChain = walk.FoundByChain();
  listed.foundByScanning = walk.FoundByScanning();
  return listed;
}

namespace {

// The comment's lines, their CR LF ends made LF, each line shown safely.
std::string CommentText(const std::string& comment) {
  std::string text;
  std::size_t start = 0;
  while (start < comment.size()) {
    std::size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    std::size_t lineEnd = end;
    // Drops one CR at most. "A\r\nB" gives the lines "A" and "B", and the last line gets its LF
    // even when the comment has none.
    if (lineEnd > start && comment[lineEnd - 1] == '\r') --lineEnd;
    text += DisplayText(std::string_view(comment).substr(start, lineEnd - start));
    text += '\n';
    start = end + 1;
  }
  return text;
}

// The space that packing saved, as a percentage of the size, rounded half
// away from 0: below 0 for a member that packing made larger.
std::string Saved(std::uint64_t packed, std::uint64_t size) {
  // An empty member has no percentage, and the division below needs a size other than 0.
  if (size == 0) return "-";
  const bool grew = packed > size;
  const std::uint64_t difference = grew ? packed - size : size - packed;
  // Adding half the size before dividing does the rounding: 1000 bytes packed to 375 give (62500 +
  // 500) / 1000 = 63.
  const std::uint64_t percent = (difference * 100 + size / 2) / size;
  std::string text = std::to_string(percent) + "%";
  // The sign waits for the rounded value, so that growth from 1000 to 1004 shows as "0%" and not
  // "-0%", while 1005 gives "-1%".
  if (grew && percent != 0) text.insert(text.begin(), '-');
  return text;
}

// Text beyond 127 characters is cut off, so only fields of bounded width belong here; names of any
// length are appended by the caller.
std::string Columns(const char* format, auto... fields) {
  char line[128];
  std::snprintf(line, sizeof line, format, fields...);
  return line;
}

}  // namespace

std::string ListingTable::Head(const ListedArchive& archive) const {
  if (quiet_) return {};
  std::string text = "Archive: " + EscapeControls(archive.path) + "\n";
  text += CommentText(archive.comment.value_or(""));
  text += longForm_ ? "      Size  Method      Packed  Saved  Date       Time      Name\n"
                      "----------  ------  ----------  -----  ---------- --------  ----\n"
                    : "      Size  Date       Time      Name\n"
                      "----------  ---------- --------  ----\n";
  return text;
}

std::string ListingTable::Row(const ListedMember& member) {
  // Counted also when quiet, since only Head and Total look at that flag.
  ++count_;
  totalSize_ += member.size;
  totalPacked_ += member.packedSize;
  const std::string when = DateTimeText(member.stamp);
  // The name goes after the columns as it is, however long.
  std::string text =
      longForm_
          ? Columns("%10u  %-6s  %10llu  %5s  %s  ", member.size, member.IsLzw() ? "LZW" : "stored",
                    static_cast<unsigned long long>(member.packedSize),
                    Saved(member.packedSize, member.size).c_str(), when.c_str())
          : Columns("%10u  %s  ", member.size, when.c_str());
  text += DisplayName(member.storedName);
  if (member.foundByScanning) text += "  (found by scanning)";
  text += '\n';
  return text;
}

std::string ListingTable::Total() const {
  if (quiet_) return {};
  const std::string members = std::to_string(count_) + (count_ == 1 ? " member" : " members");
  // The sums are 64-bit, unlike a member's size, and go through strings to be set in the same ten
  // columns.
  const std::string size = std::to_string(totalSize_);
  // The total stands under the columns it adds up; dates have none.
  if (longForm_) {
    // The blank "%10s %8s" takes the 19 columns of a date and time, which keeps the member count
    // under the names.
    return Columns("%10s  %6s  %10s  %5s  %10s %8s  %s\n", "----------", "", "----------", "-----",
                   "", "", "----") +
           Columns("%10s  %6s  %10s  %5s  %10s %8s  ", size.c_str(), "",
                   std::to_string(totalPacked_).c_str(), Saved(totalPacked_, totalSize_).c_str(),
                   "", "") +
           members + "\n";
  }
  return Columns("%10s  %10s %8s  %s\n", "----------", "", "", "----") +
         Columns("%10s  %10s %8s  ", size.c_str(), "", "") + members + "\n";
}

std::string ListingText(const ListedArchive& archive, bool longForm, bool quiet) {
  ListingTable table(longForm, quiet);
  std::string text = table.Head(archive);
  for (const ListedMember& member : archive.members) text += table.Row(member);
  return text + table.Total();
}

}  // namespace briskout::qxf
