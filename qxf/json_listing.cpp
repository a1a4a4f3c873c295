/*
 * Builds the listing of all archives as one Json value in memory and returns it as text indented
 * by two blanks. Each archive becomes an entry with its members nested inside, in the order given.
 */
#include "qxf/json_listing.h"

#include <nlohmann/json.hpp>

#include "qxf/code_page_437.h"
#include "qxf/formatting.h"

namespace briskout::qxf {

namespace {

using Json = nlohmann::ordered_json;

// ISO 8601 proper, with a "T" between the date and the time.
std::string IsoDateTime(platform::DosDateTime stamp) {
  // The date fills positions 0 to 9, as in "2024-03-01 13:45:10", so position 10 is the blank.
  std::string text = DateTimeText(stamp);
  text[10] = 'T';
  return text;
}

Json MemberJson(const ListedMember& member, bool salvaged) {
  Json json{
      {"name", NameToUtf8(member.storedName)},
      {"name_hex", HexBytes(member.storedName)},
      {"size", member.size},
      {"packed_size", member.packedSize},
      {"method", member.IsLzw() ? "lzw" : "stored"},
      {"date_time", IsoDateTime(member.stamp)},
      {"offset", member.offset},
      {"data_offset", member.dataOffset},
  };
  // Without salvage the key is left out, not set to null.
  if (salvaged) json["found_by"] = member.foundByScanning ? "scanning" : "chain";
  return json;
}

}  // namespace

std::string JsonListing(const std::vector<ListedArchive>& archives) {
  Json list = Json::array();
  for (const ListedArchive& archive : archives) {
    Json entry{{"path", archive.path}};
    // An archive that was not opened has neither "comment" nor "members"; one that failed later
    // has its members and "error" together.
    if (archive.opened) {
      entry["comment"] = NameToUtf8(archive.comment);
      Json members = Json::array();
      for (const ListedMember& member : archive.members)
        members.push_back(MemberJson(member, archive.salvaged));
      entry["members"] = std::move(members);
    }
    if (!archive.problem.empty()) entry["error"] = archive.problem;
    list.push_back(std::move(entry));
  }
  // A path need not be UTF-8; what is not becomes U+FFFD.
  return Json{{"archives", std::move(list)}}.dump(2, ' ', false, Json::error_handler_t::replace) +
         "\n";
}

}  // namespace briskout::qxf
