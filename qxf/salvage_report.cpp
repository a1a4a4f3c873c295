#include "qxf/salvage_report.h"

#include <nlohmann/json.hpp>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

using Json = nlohmann::ordered_json;

const char* StateName(SalvageState state) {
  switch (state) {
    case SalvageState::Whole: return "whole";
    case SalvageState::Partial: return "partial";
    case SalvageState::Lost: return "lost";
  }
  return "";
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

// Of the member's size, the bytes not got back from parts free of damage.
std::uint64_t LostOrWrong(const SalvagedMember& member) {
  return member.size > member.data.clean ? member.size - member.data.clean : 0;
}

Json OffsetOrNull(const std::optional<std::uint64_t>& offset) {
  return offset ? Json(*offset) : Json(nullptr);
}

}  // namespace

std::uint64_t SalvagedArchive::Count(SalvageState state) const {
  std::uint64_t count = 0;
  for (const SalvagedMember& member : members) count += member.state == state ? 1 : 0;
  return count;
}

SalvagedMember AssessMember(ArchiveWalk& walk) {
  SalvagedMember member;
  member.storedName = std::string(walk.StoredName());
  member.offset = walk.Reader().EntryOffset();
  member.archiveOffset = walk.ArchiveStart();
  member.reached = walk.HowReached();
  member.size = walk.Entry().size;
  member.dataEnd = walk.Reader().DataOffset() + walk.SalvagedPackedSize();
  DiscardSink discard;
  if (walk.ExpandSalvaging(discard, "", member.data) != Outcome::Done) {
    member.data = {};
    member.state = SalvageState::Lost;
    member.unreadable = true;
  } else if (member.data.Whole(member.size)) {
    member.state = SalvageState::Whole;
  } else {
    member.state = member.data.written == 0 ? SalvageState::Lost : SalvageState::Partial;
  }
  return member;
}

std::string DamageText(const SalvagedMember& member) {
  std::vector<std::string> found;
  if (!member.data.damage.empty()) {
    std::string ranges;
    for (const archive::SalvagedData::Range& range : member.data.damage) {
      if (!ranges.empty()) ranges += ", ";
      ranges += Grouped(range.from) + "-" + Grouped(range.to - 1);
    }
    found.push_back("damaged data at archive bytes " + ranges);
  }
  if (member.data.endsEarly) {
    found.push_back("the data ends at archive byte " + Grouped(member.dataEnd));
  }
  if (member.data.runsLong) {
    found.push_back("the data runs on past the member's size to archive byte " +
                    Grouped(member.dataEnd) + ", " + Grouped(member.data.written) +
                    " bytes in all");
  }
  if (found.empty()) found.push_back("the output is not as long as the member");
  std::string text;
  for (const std::string& part : found) text += (text.empty() ? "" : " and ") + part;
  const std::uint64_t wrong = LostOrWrong(member);
  text += "; " + Grouped(wrong) + " of " + Grouped(member.size) + " bytes lost or may be wrong";
  return text;
}

std::string SummaryText(const SalvagedArchive& archive) {
  const std::uint64_t found = archive.foundByChain + archive.foundByScanning;
  return EscapeControls(archive.path) + ": salvage: " + Grouped(found) +
         (found == 1 ? " member" : " members") + " found, " + Grouped(archive.foundByChain) +
         " by the chain and " + Grouped(archive.foundByScanning) + " by scanning; " +
         Grouped(archive.Count(SalvageState::Whole)) + " whole, " +
         Grouped(archive.Count(SalvageState::Partial)) + " partial, " +
         Grouped(archive.Count(SalvageState::Lost)) + " lost";
}

std::string SalvageJson(const std::vector<SalvagedArchive>& archives) {
  Json list = Json::array();
  for (const SalvagedArchive& archive : archives) {
    Json members = Json::array();
    for (const SalvagedMember& member : archive.members) {
      Json damage = Json::array();
      for (const archive::SalvagedData::Range& range : member.data.damage) {
        damage.push_back(Json{{"from", range.from}, {"to", range.to}});
      }
      Json entry{
          {"name", NameToUtf8(member.storedName)},
          {"name_hex", HexBytes(member.storedName)},
          {"offset", member.offset},
          {"archive_offset", member.archiveOffset},
          {"found_by", member.reached == archive::Reached::kScan ? "scanning" : "chain"},
          {"state", StateName(member.state)},
          {"size", member.size},
          {"recovered", member.data.written},
          {"lost_or_wrong", LostOrWrong(member)},
          {"damage", std::move(damage)},
          {"data_ends_early", member.data.endsEarly},
          {"data_runs_long", member.data.runsLong},
      };
      if (!member.file.empty()) entry["file"] = member.file;
      members.push_back(std::move(entry));
    }
    Json breaks = Json::array();
    for (const archive::ChainBreak& broken : archive.breaks) {
      breaks.push_back(Json{{"after", OffsetOrNull(broken.from)},
                            {"at", broken.target},
                            {"kind", BreakName(broken.kind)},
                            {"resumed_at", OffsetOrNull(broken.resumed)},
                            {"shift", broken.shift}});
    }
    list.push_back(Json{
        {"path", archive.path},
        {"members", std::move(members)},
        {"breaks", std::move(breaks)},
        {"summary",
         {{"found_by_chain", archive.foundByChain},
          {"found_by_scanning", archive.foundByScanning},
          {"whole", archive.Count(SalvageState::Whole)},
          {"partial", archive.Count(SalvageState::Partial)},
          {"lost", archive.Count(SalvageState::Lost)}}},
    });
  }
  return Json{{"archives", std::move(list)}}.dump(2, ' ', false, Json::error_handler_t::replace) +
         "\n";
}

void PrintSalvage(Session& session, const std::vector<SalvagedArchive>& archives) {
  if (session.options.json) {
    if (!session.dos.WriteStandardOutput(SalvageJson(archives))) {
      session.report.Archive("standard output", "cannot write the summary", Outcome::Incomplete);
    }
    return;
  }
  if (session.options.quiet) return;
  for (const SalvagedArchive& archive : archives) session.report.Progress(SummaryText(archive));
}

}  // namespace briskout::qxf
