/*
 * Turns what a walk over an archive found into the pieces of JSON that JsonDocument joins. Member
 * objects go straight onto the end of a caller's string through JsonObjectWriter, while heads,
 * errors and summaries are built as Json values. Breaks become text at once and wait in a spool
 * for the end of their archive. Counts gather in a Tally for one archive, which can then be added
 * to that of the run.
 */
#include "qxf/json_fields.h"

#include <algorithm>

#include "archive/format.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/json_object_writer.h"
#include "qxf/member_names.h"

namespace briskout::qxf {

namespace {

// A strict dump throws type_error at the first byte that is not UTF-8, so the dump serves as the
// test and its text is dropped.
bool IsUtf8(const std::string& text) {
  try {
    static_cast<void>(Json(text).dump());
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

const char* BreakName(archive::BreakKind kind) {
  switch (kind) {
    case archive::BreakKind::kBackwards: return "backwards";
    case archive::BreakKind::kPastEnd: return "past_end";
    case archive::BreakKind::kNotAHeader: return "not_a_header";
    case archive::BreakKind::kCutShort: return "cut_short";
    case archive::BreakKind::kMoreAfterLast: return "more_after_last";
    case archive::BreakKind::kNoArchiveHeader: return "no_archive_header";
  }
  return "";
}

// An offset of 0 is a real place and stays 0; only a missing one becomes null.
Json OffsetOrNull(const std::optional<std::uint64_t>& offset) {
  return offset ? Json(*offset) : Json(nullptr);
}

// Why extraction would refuse the member, none when it would not.
const char* Refusal(std::string_view stored) {
  if (IsSafeName(stored)) return nullptr;
  return stored.empty() ? "empty_name" : "unsafe_name";
}

// The text, null when there is none.
void TextOrNull(JsonObjectWriter& object, std::string_view key, const std::string& text) {
  if (text.empty()) {
    object.Null(key);
  } else {
    object.Field(key, text);
  }
}

// A member's fields, in the order that AppendMemberJson gives.
void WriteMemberFields(const ListedMember& member, JsonObjectWriter& object) {
  const std::optional<FileTime> mtime = ExtractedFileTime(member.stamp);
  const char* refused = Refusal(member.storedName);
  object.Field("index", member.index)
      .Field("name", NameToUtf8(member.storedName))
      .HexField("name_hex", member.storedName)
      .Field("size", member.size);
  // An unknown packed size is null, so that a reader can't take it for a count.
  if (member.packedKnown) {
    object.Field("packed_size", member.packedSize);
  } else {
    object.Null("packed_size");
  }
  object.BeginObject("method")
      .Field("name", member.IsLzw() ? "lzw" : "stored")
      .Field("byte", member.method)
      .EndObject()
      .Field("offset", member.offset)
      .Field("data_offset", member.dataOffset)
      .Field("dos_date", member.stamp.date)
      .Field("dos_time", member.stamp.time)
      .Field("date_valid", mtime.has_value());
  // The raw DOS words above are written even when the stamp is not valid; only the times derived
  // from them turn to null, in step with "date_valid".
  if (mtime) {
    object.Field("mtime", mtime->iso).Field("mtime_epoch", mtime->epoch);
  } else {
    object.Null("mtime").Null("mtime_epoch");
  }
  object.Field("extractable", refused == nullptr);
  if (refused == nullptr) {
    object.Null("refused");
  } else {
    object.Field("refused", refused);
  }
  object.Field("found_by", member.foundByScanning ? "scan" : "chain")
      .Field("archive_offset", member.archiveOffset);
}

}  // namespace

// "path" keeps its raw bytes here, so a strict dump of this value could throw; JsonText puts
// U+FFFD for the bad bytes, and "path_hex" then holds what was lost.
Json PathFields(const std::string& path) {
  return Json{{"path", path}, {"path_hex", IsUtf8(path) ? Json(nullptr) : Json(HexBytes(path))}};
}

// A comment that was read but is empty still gives an object; null means that none was read.
Json CommentJson(const std::optional<std::string>& stored) {
  if (!stored) return nullptr;
  return Json{{"text", NameToUtf8(*stored)}, {"hex", HexBytes(*stored)}};
}

void AppendMemberJson(const ListedMember& member, std::string& out) {
  JsonObjectWriter object(out);
  WriteMemberFields(member, object);
  // The writer has no destructor that closes the object, so without this call the text would lack
  // its last brace.
  object.End();
}

// An empty kind alone decides that there was no error; the message is then ignored.
Json ErrorJson(std::string_view kind, std::string_view message) {
  if (kind.empty()) return nullptr;
  return Json{{"kind", kind}, {"message", message}};
}

Json SalvageJson(bool salvaged, std::uint64_t foundByChain, std::uint64_t foundByScanning,
                 const Json& copies) {
  // On null, JsonDocument::EndArchive writes no "breaks" either.
  if (!salvaged) return nullptr;
  return Json{
      {"found_by_chain", foundByChain}, {"found_by_scanning", foundByScanning}, {"copies", copies}};
}

void AddBreak(Spool& breaks, const archive::ChainBreak& broken) {
  const Json entry{{"after", OffsetOrNull(broken.from)},
                   {"at", broken.target},
                   {"kind", BreakName(broken.kind)},
                   {"resumed_at", OffsetOrNull(broken.resumed)},
                   {"shift", broken.shift}};
  // The separator goes in front of each entry, chosen by whether the spool is still empty, because
  // EndArchive prints the spool as it is between the brackets.
  breaks.Add((breaks.Empty() ? "\n" : ",\n") + JsonText(entry));
}

void AppendMemberResultJson(const ListedMember& member, const MemberResult& result,
                            std::string& out) {
  JsonObjectWriter object(out);
  WriteMemberFields(member, object);
  object.Field("outcome", FateName(result.fate));
  TextOrNull(object, "reason", result.reason);
  TextOrNull(object, "message", result.message);
  TextOrNull(object, "path", result.path);
  // Damage and copies are Json values, so a null one is written as null without a case of its own.
  object.Field("damage", result.damage);
  object.Field("copies", result.copies);
  object.End();
}

Json ExpandDamageJson(ArchiveWalk& walk) {
  // The index 0 is only a filler: just the member's sizes and data offset are used below.
  const ListedMember member = DescribeMember(walk, 0, false);
  const archive::DataDamage& damage = walk.Damage();
  // Capped at the member's size, since the unsigned subtraction for "lost_or_wrong" would
  // otherwise wrap round. With a size of 1000, 400 good bytes leave 600 lost, and 1200 count as
  // 1000 and leave 0.
  const std::uint64_t good =
      std::min<std::uint64_t>(damage.known ? damage.good : walk.BytesOut(), member.size);
  // Broken data is of no use from the bad code to the end of the member's
  // data; data cut short has nothing after its end.
  Json ranges = Json::array();
  if (damage.known && damage.broken) {
    const std::uint64_t end = member.dataOffset + member.packedSize;
    // "to" is one past the last byte. Data at 100 with 50 packed bytes and a bad code at 120 gives
    // 120 to 150. With the packed size unknown, or a bad code at 150 or later, the range is the
    // single byte at the offset.
    ranges.push_back(
        Json{{"from", damage.offset},
             {"to", member.packedKnown && end > damage.offset ? end : damage.offset + 1}});
  }
  return Json{{"ranges", std::move(ranges)},
              {"known_good", good},
              {"recovered", walk.BytesOut()},
              {"lost_or_wrong", member.size - good},
              {"data_ends_early", walk.Fault() == ExpandFault::kDataCutShort},
              {"data_runs_long", false}};
}

Json RunTail(const Tally& run, const std::vector<std::string>& unmatched, const Json& error) {
  return Json{{"unmatched_patterns", unmatched}, {"summary", run.RunSummary()}, {"error", error}};
}

void Tally::Add(const ListedMember& member) {
  ++members_;
  size_ += member.size;
  // Members of unknown packed size add nothing, so the total covers the known ones only.
  if (member.packedKnown) packed_ += member.packedSize;
}

// Archive counts are added too, so AddArchive must be called on the archive's tally before it is
// merged, or on the run's, but not on both. Whether outcomes show stays the receiver's own choice.
void Tally::Add(const Tally& other) {
  members_ += other.members_;
  size_ += other.size_;
  packed_ += other.packed_;
  archives_ += other.archives_;
  failedArchives_ += other.failedArchives_;
  for (std::size_t i = 0; i < kFates; ++i) fates_[i] += other.fates_[i];
}

void Tally::AddArchive(bool hadError) {
  ++archives_;
  if (hadError) ++failedArchives_;
}

Json Tally::ArchiveSummary() const {
  Json outcomes = nullptr;
  if (withFates_) {
    outcomes = Json::object();
    // Every fate gets an entry, also at a count of 0; a tally without fates gives null instead.
    for (std::size_t i = 0; i < kFates; ++i) {
      outcomes[FateName(static_cast<Fate>(i))] = fates_[i];
    }
  }
  return Json{
      {"members", members_}, {"size", size_}, {"packed_size", packed_}, {"outcomes", outcomes}};
}

Json Tally::RunSummary() const {
  Json summary{{"archives", archives_}, {"archives_with_errors", failedArchives_}};
  // The order of insertion is kept, so the members' counts follow the two archive counts.
  summary.update(ArchiveSummary());
  return summary;
}

// Built whole, with its keys in the order in which JsonDocument streams them. Only test and
// extract count fates, so for them "outcomes" is an object of zeros and for other commands null.
std::string UsageErrorDocument(std::string_view command, std::string_view message) {
  Json document = DocumentOpening(command, false);
  document["archives"] = Json::array();
  document["unmatched_patterns"] = Json::array();
  document["summary"] = Tally(command == "test" || command == "extract").RunSummary();
  document["error"] = ErrorJson("usage", message);
  document["exit_status"] = 2;
  return JsonText(document) + "\n";
}

}  // namespace briskout::qxf
