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
  if (walk.Salvaging()) {
    member.packedSize = walk.SalvagedPackedSize();
    member.foundByScanning = walk.HowReached() == archive::Reached::kScan;
    member.archiveOffset = walk.ArchiveStart();
  } else if (entry.next != 0 || readToEnd || walk.ArchiveSize() != 0) {
    walk.Reader().PackedSize(member.packedSize);
  } else {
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
  if (visitor.onComment) visitor.onComment(listed);
  if (commentRead || (listed.opened && walk.Salvaging())) {
    for (std::uint64_t index = 0; walk.Next(); ++index) {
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
  if (size == 0) return "-";
  const bool grew = packed > size;
  const std::uint64_t difference = grew ? packed - size : size - packed;
  const std::uint64_t percent = (difference * 100 + size / 2) / size;
  std::string text = std::to_string(percent) + "%";
  if (grew && percent != 0) text.insert(text.begin(), '-');
  return text;
}

std::string Row(const char* format, auto... fields) {
  char line[256];
  std::snprintf(line, sizeof line, format, fields...);
  return line;
}

}  // namespace

std::string ListingText(const ListedArchive& archive, bool longForm, bool quiet) {
  std::string text;
  if (!quiet) {
    text += "Archive: " + EscapeControls(archive.path) + "\n";
    text += CommentText(archive.comment.value_or(""));
    text += longForm ? "      Size  Method      Packed  Saved  Date       Time      Name\n"
                       "----------  ------  ----------  -----  ---------- --------  ----\n"
                     : "      Size  Date       Time      Name\n"
                       "----------  ---------- --------  ----\n";
  }
  std::uint64_t totalSize = 0;
  std::uint64_t totalPacked = 0;
  for (const ListedMember& member : archive.members) {
    totalSize += member.size;
    totalPacked += member.packedSize;
    const std::string when = DateTimeText(member.stamp);
    const std::string name =
        DisplayName(member.storedName) + (member.foundByScanning ? "  (found by scanning)" : "");
    if (longForm) {
      text +=
          Row("%10u  %-6s  %10llu  %5s  %s  %s\n", member.size, member.IsLzw() ? "LZW" : "stored",
              static_cast<unsigned long long>(member.packedSize),
              Saved(member.packedSize, member.size).c_str(), when.c_str(), name.c_str());
    } else {
      text += Row("%10u  %s  %s\n", member.size, when.c_str(), name.c_str());
    }
  }
  if (!quiet) {
    const std::size_t count = archive.members.size();
    const std::string members = std::to_string(count) + (count == 1 ? " member" : " members");
    const std::string size = std::to_string(totalSize);
    // The total stands under the columns it adds up; dates have none.
    if (longForm) {
      text += Row("%10s  %6s  %10s  %5s  %10s %8s  %s\n", "----------", "", "----------", "-----",
                  "", "", "----");
      text += Row("%10s  %6s  %10s  %5s  %10s %8s  %s\n", size.c_str(), "",
                  std::to_string(totalPacked).c_str(), Saved(totalPacked, totalSize).c_str(), "",
                  "", members.c_str());
    } else {
      text += Row("%10s  %10s %8s  %s\n", "----------", "", "", "----");
      text += Row("%10s  %10s %8s  %s\n", size.c_str(), "", "", members.c_str());
    }
  }
  return text;
}

}  // namespace briskout::qxf
