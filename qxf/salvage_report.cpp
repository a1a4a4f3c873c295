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

// A value as the whole document's dump shows it at `depth` levels in: every
// line after the first moved in by two spaces a level.
std::string Indented(const Json& value, unsigned depth) {
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  std::string moved;
  moved.reserve(text.size());
  for (const char c : text) {
    moved += c;
    if (c == '\n') moved.append(2 * depth, ' ');
  }
  return moved;
}

constexpr std::size_t kSpoolHeld = 1024 * 1024;

}  // namespace

Spool::~Spool() {
  if (file_ != nullptr) std::fclose(file_);
}

void Spool::Add(const std::string& text) {
  ++added_;
  held_ += text;
  if (held_.size() < kSpoolHeld) return;
  if (file_ == nullptr) file_ = std::tmpfile();
  // With no temporary file, the text stays in memory.
  if (file_ != nullptr && std::fwrite(held_.data(), 1, held_.size(), file_) == held_.size()) {
    held_.clear();
  }
}

bool Spool::Print(Session& session) {
  bool written = true;
  if (file_ != nullptr) {
    std::rewind(file_);
    std::string chunk(kSpoolHeld, '\0');
    for (;;) {
      const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file_);
      if (got == 0) break;
      written = session.dos.WriteStandardOutput(chunk.substr(0, got)) && written;
    }
    std::fseek(file_, 0, SEEK_END);
  }
  return session.dos.WriteStandardOutput(held_) && written;
}

void Spool::MoveTo(Spool& other) {
  if (file_ != nullptr) {
    std::rewind(file_);
    std::string chunk(kSpoolHeld, '\0');
    for (;;) {
      const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file_);
      if (got == 0) break;
      other.Add(chunk.substr(0, got));
      --other.added_;
    }
    std::fclose(file_);
    file_ = nullptr;
  }
  other.Add(held_);
  other.added_ += added_ - 1;
  held_.clear();
  added_ = 0;
}

SalvagedArchive::SalvagedArchive(std::string archivePath, bool json)
    : path(std::move(archivePath)), json_(json) {
  if (json_) {
    members_ = std::make_unique<Spool>();
    breaks_ = std::make_unique<Spool>();
  }
}

void SalvagedArchive::Add(const SalvagedMember& member) {
  ++counts_[static_cast<int>(member.state)];
  if (!json_) return;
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
  members_->Add(std::string(members_->Empty() ? "" : ",\n") + std::string(8, ' ') +
                Indented(entry, 4));
}

void SalvagedArchive::AddBreak(const archive::ChainBreak& broken) {
  if (!json_) return;
  const Json entry{{"after", OffsetOrNull(broken.from)},
                   {"at", broken.target},
                   {"kind", BreakName(broken.kind)},
                   {"resumed_at", OffsetOrNull(broken.resumed)},
                   {"shift", broken.shift}};
  breaks_->Add(std::string(breaks_->Empty() ? "" : ",\n") + std::string(8, ' ') +
               Indented(entry, 4));
}

bool SalvagedArchive::PrintJson(Session& session) {
  const Json summary{{"found_by_chain", foundByChain},
                     {"found_by_scanning", foundByScanning},
                     {"whole", Count(SalvageState::Whole)},
                     {"partial", Count(SalvageState::Partial)},
                     {"lost", Count(SalvageState::Lost)}};
  const Json shownPath = path;
  bool written =
      session.dos.WriteStandardOutput("    {\n      \"path\": " + Indented(shownPath, 3) +
                                      ",\n      \"members\": [" + (members_->Empty() ? "" : "\n"));
  written = members_->Print(session) && written;
  written =
      session.dos.WriteStandardOutput(std::string(members_->Empty() ? "" : "\n      ") +
                                      "],\n      \"breaks\": [" + (breaks_->Empty() ? "" : "\n")) &&
      written;
  written = breaks_->Print(session) && written;
  return session.dos.WriteStandardOutput(std::string(breaks_->Empty() ? "" : "\n      ") +
                                         "],\n      \"summary\": " + Indented(summary, 3) +
                                         "\n    }") &&
         written;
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

void PrintSalvage(Session& session, std::vector<SalvagedArchive>& archives) {
  if (session.options.json) {
    bool written = session.dos.WriteStandardOutput(archives.empty() ? "{\n  \"archives\": []\n}\n"
                                                                    : "{\n  \"archives\": [\n");
    for (std::size_t i = 0; i < archives.size(); ++i) {
      written = archives[i].PrintJson(session) && written;
      written = session.dos.WriteStandardOutput(i + 1 < archives.size() ? ",\n" : "\n  ]\n}\n") &&
                written;
    }
    if (!written) {
      session.report.Archive("standard output", "cannot write the summary", Outcome::Incomplete);
    }
    return;
  }
  if (session.options.quiet) return;
  for (const SalvagedArchive& archive : archives) session.report.Progress(SummaryText(archive));
}

}  // namespace briskout::qxf
