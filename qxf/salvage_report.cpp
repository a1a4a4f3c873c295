/*
 * Judges what a salvage got out of each member and puts the verdict into words and JSON. A member
 * is expanded first, then described from the walk, then judged; the text and JSON functions work
 * from the finished record and need no walk. The lost count is derived in one place, so the
 * message and the document agree. Per-archive counts are kept apart from the members and feed the
 * summary line.
 */
#include "qxf/salvage_report.h"

#include <nlohmann/json.hpp>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/sinks.h"

namespace briskout::qxf {

namespace {

using Json = nlohmann::ordered_json;

// Of the member's size, the bytes not got back from parts free of damage.
std::uint64_t LostOrWrong(const SalvagedMember& member) {
  // With 204,800 bytes in the member and 195,800 of them clean, 9,000 are lost or may be wrong.
  // The comparison keeps the unsigned subtraction from wrapping when more clean bytes than the
  // stated size came out.
  return member.size > member.data.clean ? member.size - member.data.clean : 0;
}

}  // namespace

void SalvagedArchive::Count(SalvageState state) {
  switch (state) {
    case SalvageState::Whole: ++whole; break;
    case SalvageState::Partial: ++partial; break;
    case SalvageState::Lost: ++lost; break;
  }
}

SalvagedMember DescribeMember(ArchiveWalk& walk) {
  SalvagedMember member;
  member.storedName = std::string(walk.StoredName());
  member.offset = walk.Reader().EntryOffset();
  member.archiveOffset = walk.ArchiveStart();
  member.reached = walk.HowReached();
  member.size = walk.Entry().size;
  // Depends on the walk's present idea of the packed size, so a description taken before the
  // expansion may give another end.
  member.dataEnd = walk.Reader().DataOffset() + walk.SalvagedPackedSize();
  return member;
}

// Expects member.data to be filled in already. A failed expansion discards that data, even if some
// bytes had come out, so the member counts as lost and not as partial.
void JudgeMember(ArchiveWalk& walk, SalvagedMember& member, Outcome expanded) {
  if (expanded != Outcome::Done) {
    member.data = {};
    member.state = SalvageState::Lost;
    member.unreadable = true;
  } else if (member.data.Whole(member.size)) {
    member.state = SalvageState::Whole;
  } else {
    member.state = member.data.written == 0 ? SalvageState::Lost : SalvageState::Partial;
  }
  if (const MemberFromCopies* copies = walk.FromCopies()) member.copies = *copies;
  // Only a whole member is reported here; for the others DamageText adds what the copies gave to
  // the damage message.
  if (member.state == SalvageState::Whole && member.copies && member.copies->Noteworthy()) {
    walk.Say("whole: " + CopiesText(*member.copies), Outcome::Done);
  }
}

SalvagedMember AssessMember(ArchiveWalk& walk) {
  DiscardSink discard;
  archive::SalvagedData data;
  const Outcome expanded = walk.ExpandSalvaging(discard, "", data);
  // Described only now, since the expansion may move the member's bounds. The data must then be
  // set before the judgement, which reads it.
  SalvagedMember member = DescribeMember(walk);
  member.data = data;
  JudgeMember(walk, member, expanded);
  return member;
}

std::string DamageText(const SalvagedMember& member) {
  std::vector<std::string> found;
  if (!member.data.damage.empty()) {
    std::string ranges;
    for (const archive::SalvagedData::Range& range : member.data.damage) {
      if (!ranges.empty()) ranges += ", ";
      // A range's end is exclusive, while the text names the last damaged byte: from 12064 to
      // 24128 is shown as "12,064-24,127".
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
  // Keeps the sentence from starting empty when a member is not whole, yet shows no damage and
  // neither ends early nor runs long.
  if (found.empty()) found.push_back("the output is not as long as the member");
  std::string text;
  for (const std::string& part : found) text += (text.empty() ? "" : " and ") + part;
  const std::uint64_t wrong = LostOrWrong(member);
  text += "; " + Grouped(wrong) + " of " + Grouped(member.size) + " bytes lost or may be wrong";
  if (member.copies) {
    const std::string copies = CopiesText(*member.copies);
    if (!copies.empty()) text += "; " + copies;
  }
  return text;
}

std::string SummaryText(const SalvagedArchive& archive) {
  // The found counts cover the members met, the states only those asked for, so whole, partial and
  // lost need not add up to this sum.
  const std::uint64_t found = archive.foundByChain + archive.foundByScanning;
  return EscapeControls(archive.path) + ": salvage: " + Grouped(found) +
         (found == 1 ? " member" : " members") + " found, " + Grouped(archive.foundByChain) +
         " by the chain and " + Grouped(archive.foundByScanning) + " by scanning; " +
         Grouped(archive.whole) + " whole, " + Grouped(archive.partial) + " partial, " +
         Grouped(archive.lost) + " lost";
}

// Gives the first reason that applies, in the order in which DamageText lists them; a member with
// damaged data that also ends early is "damaged_data" here, while the text names both.
const char* SalvageReason(const SalvagedMember& member) {
  if (!member.data.damage.empty()) return "damaged_data";
  if (member.data.endsEarly) return "data_ends_early";
  if (member.data.runsLong) return "data_runs_long";
  return "wrong_length";
}

Json DamageJson(const SalvagedMember& member) {
  if (member.state == SalvageState::Whole) return nullptr;
  Json ranges = Json::array();
  for (const archive::SalvagedData::Range& range : member.data.damage) {
    // The end stays exclusive here, one more than the last byte that DamageText shows for the same
    // range.
    ranges.push_back(Json{{"from", range.from}, {"to", range.to}});
  }
  return Json{{"ranges", std::move(ranges)},
              {"known_good", member.data.clean},
              {"recovered", member.data.written},
              {"lost_or_wrong", LostOrWrong(member)},
              {"data_ends_early", member.data.endsEarly},
              {"data_runs_long", member.data.runsLong}};
}

void PrintSalvage(Session& session, const std::vector<SalvagedArchive>& archives) {
  if (session.options.quiet || session.options.json) return;
  // These lines go to standard output; if one cannot be written, the report says so once and drops
  // the rest.
  for (const SalvagedArchive& archive : archives) session.report.Progress(SummaryText(archive));
}

}  // namespace briskout::qxf
