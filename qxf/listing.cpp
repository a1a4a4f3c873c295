#include "qxf/listing.h"

#include <cstdio>

#include "archive/format.h"
#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"

namespace briskout::qxf {

bool ListedMember::IsLzw() const { return method == archive::kLzwMethod; }

ListedArchive ReadListing(Session& session, const std::string& path) {
  ListedArchive listed;
  listed.path = path;
  ArchiveWalk walk(session, path);
  listed.opened = walk.Open();
  listed.salvaged = walk.Salvaging();
  // A salvage looks for members even when the comment cannot be read.
  if (listed.opened && (walk.ReadComment(listed.comment) || walk.Salvaging())) {
    while (walk.Next()) {
      const archive::EntryHeader& entry = walk.Entry();
      ListedMember member;
      member.storedName = std::string(walk.StoredName());
      member.size = entry.size;
      member.method = entry.method;
      member.stamp = entry.stamp;
      member.offset = walk.Reader().EntryOffset();
      member.dataOffset = walk.Reader().DataOffset();
      if (walk.Salvaging()) {
        member.packedSize = walk.SalvagedPackedSize();
        member.foundByScanning = walk.HowReached() == archive::Reached::kScan;
      } else {
        walk.Reader().PackedSize(member.packedSize);
      }
      listed.members.push_back(std::move(member));
    }
  }
  listed.problem = walk.Problem();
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

// Packed size as a percentage of the size.
std::string Ratio(std::uint64_t packed, std::uint64_t size) {
  if (size == 0) return "-";
  return std::to_string((packed * 100 + size / 2) / size) + "%";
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
    text += CommentText(archive.comment);
    text += longForm ? "      Size  Method      Packed  Ratio  Date       Time      Name\n"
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
              Ratio(member.packedSize, member.size).c_str(), when.c_str(), name.c_str());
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
                  std::to_string(totalPacked).c_str(), Ratio(totalPacked, totalSize).c_str(), "",
                  "", members.c_str());
    } else {
      text += Row("%10s  %10s %8s  %s\n", "----------", "", "", "----");
      text += Row("%10s  %10s %8s  %s\n", size.c_str(), "", "", members.c_str());
    }
  }
  return text;
}

}  // namespace briskout::qxf
