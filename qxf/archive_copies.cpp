/*
 * Matches the members of further copies of an archive with the archive's own and words the outcome
 * for messages and JSON. Open starts a salvage walk over each copy. Match, called for the
 * archive's members in file order, moves those walks forward and gathers the readers that stand at
 * the same member; Finish then counts what the copies hold after the archive's last member, so the
 * totals are complete only after it. Throughout, copy 0 is the archive itself and copy n is the
 * n-th path given. CopiesText and CopiesJson describe one member combined from such a set.
 */
#include "qxf/archive_copies.h"

#include <algorithm>
#include <cstring>

#include "archive/lzw_cycles.h"
#include "archive/status.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/json_fields.h"

namespace briskout::qxf {

// One further copy and how far it has been walked. Matches hand out pointers to `reader`, so a
// Copy must not move while they are in use; the list holds it by unique_ptr for that.
struct ArchiveCopies::Copy {
  explicit Copy(Session& session, std::string name)
      : path(std::move(name)), reader(session.watched) {}

  std::string path;
  archive::Reader reader;
  // Works on `reader`, and is declared after it so that it is destroyed first. It stays null for a
  // copy that could not be opened.
  std::unique_ptr<archive::SalvageWalk> walk;
  bool atMember = false;  // the walk stands at a member not yet matched or passed
  // Nothing more is to be had from the walk. It is also set for a copy that failed to open, which
  // keeps MatchOne and Finish from touching its null walk.
  bool ended = false;
  std::uint64_t matched = 0;
  std::uint64_t onlyHere = 0;  // members that the archive has none for
  // Of them, those before the first that matched: not named, since until
  // one matches the file may be no copy at all.
  std::uint64_t onlyHereUnnamed = 0;
  // How far the copy's members lie from the archive's, by the last match.
  std::int64_t moved = 0;
};

// A member taken wholly from the archive, with no differences among the copies, needs no mention.
bool MemberFromCopies::Noteworthy() const {
  return !combined.differences.empty() ||
         std::any_of(combined.parts.begin(), combined.parts.end(),
                     [](const archive::CopiedPart& part) { return part.copy != 0; });
}

ArchiveCopies::ArchiveCopies(Session& session, std::string archive,
                             const std::vector<std::string>& paths)
    : session_(session), archive_(std::move(archive)) {
  for (const std::string& path : paths) copies_.push_back(std::make_unique<Copy>(session, path));
}

// Defined here because deleting the copies needs the complete type Copy.
ArchiveCopies::~ArchiveCopies() = default;

void ArchiveCopies::Open() {
  for (const std::unique_ptr<Copy>& copy : copies_) {
    // Clears an error left by an earlier call, so that the one taken after the open belongs to
    // this copy.
    session_.dos.TakeLastError();
    archive::StatusCode status = copy->reader.Open(copy->path);
    const int error = session_.dos.TakeLastError();
    std::uint64_t size = 0;
    // Any file is taken, as the archive is: its members are looked for.
    const bool opened = copy->reader.IsOpen() &&
                        (status == archive::kSuccess || status == archive::kMagicNotFound ||
                         (status == archive::kReadWriteError && error == 0));
    // The walk needs the file's size, so a copy whose size cannot be had, or is 0, is turned down
    // even though it opened.
    if (opened && copy->reader.ArchiveSize(size) && size != 0) {
      copy->walk = std::make_unique<archive::SalvageWalk>(copy->reader, size);
      continue;
    }
    std::string what = "cannot use it as a copy: ";
    // The host's own error comes first, as the most exact reason. ArchiveSize is asked again below
    // to tell a file of size 0 from one that gives no size.
    if (error != 0) {
      what += HostError(error);
    } else if (opened && size == 0 && copy->reader.ArchiveSize(size)) {
      what += "the file is empty";
    } else if (opened) {
      what += "it cannot be read again (a pipe)";
    } else {
      what += "not a file";
    }
    session_.report.Archive(copy->path, what, Outcome::Failed);
    // The failed copy stays in the list, so the numbers of the copies after it do not shift; Match
    // then lists it as missing for each member.
    copy->reader.Close();
    copy->ended = true;
  }
}

namespace {

// Every field of the header alike: its link too, which counts from the
// archive's start and so stays the same where bytes were lost or added
// before the member, and differs in another archive whose member has the
// same name, size and date.
bool SameMember(const archive::EntryHeader& a, const archive::EntryHeader& b) {
  return a.Name() == b.Name() && a.method == b.method && a.size == b.size &&
         a.stamp.date == b.stamp.date && a.stamp.time == b.stamp.time && a.next == b.next;
}

}  // namespace

// Moves the copy's walk on until it meets `entry`, passes its place or ends. On a match the reader
// is left standing at the member, and moves on only when the next member is looked for or in
// Finish.
bool ArchiveCopies::MatchOne(Copy& copy, std::size_t index, const archive::EntryHeader& entry,
                             std::uint64_t offset, std::vector<archive::MemberCopy>& matched) {
  while (!copy.ended) {
    if (!copy.atMember) {
      bool reached = false;
      session_.dos.TakeLastError();
      // A failed step ends the copy just as its last member does. The error is taken so that it is
      // not blamed on a later call.
      if (copy.walk->Next(reached) != archive::kSuccess || !reached) {
        session_.dos.TakeLastError();
        copy.ended = true;
        break;
      }
      copy.atMember = true;
    }
    // Example: a member at 1,000 in the archive matched at 900 in the copy, so `moved` is -100.
    // For the archive's next member at 2,000, an unlike one at 1,850 in the copy counts as 1,950
    // and is passed over, while one at 1,950 counts as 2,050 and is kept.
    const auto at = static_cast<std::int64_t>(copy.reader.EntryOffset());
    if (SameMember(copy.reader.Entry(), entry)) {
      copy.moved = at - static_cast<std::int64_t>(offset);
      copy.atMember = false;
      ++copy.matched;
      matched.push_back({&copy.reader, copy.walk->Bounds(), index});
      return true;
    }
    // A member that lies after this one's place is kept for a later one.
    if (at - copy.moved >= static_cast<std::int64_t>(offset)) return false;
    PassOver(copy);
  }
  return false;
}

// Counts the member the walk stands at as one the archive lacks, and lets the walk go on. It is
// named only once the copy has had a match; the earlier ones are left to the count that Finish
// reports.
void ArchiveCopies::PassOver(Copy& copy) {
  copy.atMember = false;
  ++copy.onlyHere;
  if (copy.matched == 0) {
    ++copy.onlyHereUnnamed;
    return;
  }
  std::string name = DisplayName(copy.reader.Entry().Name());
  if (name.empty()) name = "\"\"";
  session_.report.Member(copy.path, name,
                         "not in " + EscapeControls(archive_) +
                             ", and so not got back from it: salvage this copy itself for it",
                         Outcome::Incomplete);
}

// Gives the archive's member first, then each copy's match in the order of the paths; `missing`
// gets the numbers of the copies without one.
std::vector<archive::MemberCopy> ArchiveCopies::Match(archive::Reader& reader,
                                                      const archive::MemberBounds& bounds,
                                                      std::vector<std::size_t>& missing) {
  const std::uint64_t offset = reader.EntryOffset();
  // Asked again about the same member, it must answer from what it kept: the walks have already
  // gone past their matches and would find nothing, and the member would be counted twice.
  if (at_ == offset) {
    missing = missing_;
    return matched_;
  }
  at_ = offset;
  matched_ = {{&reader, bounds, 0}};
  missing_.clear();
  ++archiveMatched_;
  for (std::size_t c = 0; c < copies_.size(); ++c) {
    if (!MatchOne(*copies_[c], c + 1, reader.Entry(), offset, matched_)) missing_.push_back(c + 1);
  }
  missing = missing_;
  return matched_;
}

void ArchiveCopies::Finish() {
  for (const std::unique_ptr<Copy>& copy : copies_) {
    // The members after the archive's last.
    while (copy->walk && !copy->ended) {
      if (!copy->atMember) {
        bool reached = false;
        if (copy->walk->Next(reached) != archive::kSuccess || !reached) {
          session_.dos.TakeLastError();
          copy->ended = true;
          break;
        }
        copy->atMember = true;
      }
      PassOver(*copy);
    }
    if (copy->matched != 0 && copy->onlyHereUnnamed != 0) {
      session_.report.Archive(
          copy->path,
          Grouped(copy->onlyHereUnnamed) + (copy->onlyHereUnnamed == 1 ? " member" : " members") +
              " before its first that matches one of " + EscapeControls(archive_) +
              " are not in that archive, and so not got back from it: salvage this copy itself "
              "for them",
          Outcome::Incomplete);
    }
    // Silent for a copy that matched, for one whose failure Open has already reported, and when
    // the archive gave no member to compare with.
    if (copy->matched != 0 || !copy->walk || archiveMatched_ == 0) continue;
    session_.report.Archive(copy->path,
                            "no member of it matches one of " + EscapeControls(archive_) +
                                " (by its header and place): it is no copy of that "
                                "archive, and nothing was taken from it",
                            Outcome::Incomplete);
  }
}

std::string ArchiveCopies::Shown(std::size_t copy) const {
  return EscapeControls(copy == 0 ? archive_ : copies_.at(copy - 1)->path);
}

// The archive comes first, so that the copy numbers in CopiesJson are indexes into this array.
Json ArchiveCopies::ArchiveJson() const {
  Json copies = Json::array();
  Json own = PathFields(archive_);
  own["members_matched"] = archiveMatched_;
  own["members_only_here"] = 0;
  copies.push_back(std::move(own));
  for (const std::unique_ptr<Copy>& copy : copies_) {
    Json fields = PathFields(copy->path);
    fields["members_matched"] = copy->matched;
    fields["members_only_here"] = copy->onlyHere;
    copies.push_back(std::move(fields));
  }
  return copies;
}

namespace {

// The most places where the copies differ that a message names; the
// document names every one.
constexpr std::size_t kDifferencesTold = 4;

// "cycles 0-3" or "cycle 4"; "bytes 0-4,095" or "byte 7".
std::string SpanText(const archive::DataSpan& span, bool lzw) {
  std::uint64_t first = span.from;
  std::uint64_t last = span.to - 1;
  if (lzw) {
    first /= archive::kLzwCycleBytes;
    last /= archive::kLzwCycleBytes;
  }
  if (first == last) return Grouped(first);
  return Grouped(first) + "-" + Grouped(last);
}

}  // namespace

std::string CopiesText(const MemberFromCopies& member) {
  const archive::CombinedData& combined = member.combined;
  const ArchiveCopies& copies = *member.copies;
  const char* unit = combined.lzw ? "cycle" : "data byte";
  std::vector<std::string> said;
  // The parts of each copy, in the order the copies first give one.
  std::vector<std::size_t> order;
  // Gathers each copy number once, so that all spans from one copy are told together even where
  // the parts alternate between copies.
  for (const archive::CopiedPart& part : combined.parts) {
    if (std::find(order.begin(), order.end(), part.copy) == order.end()) order.push_back(part.copy);
  }
  // Nothing is said of the parts when the archive alone gave them all.
  if (order.size() > 1 || (order.size() == 1 && order.front() != 0)) {
    std::string parts;
    for (const std::size_t copy : order) {
      std::vector<std::string> spans;
      bool several = false;
      for (const archive::CopiedPart& part : combined.parts) {
        if (part.copy != copy) continue;
        spans.push_back(SpanText(part.span, combined.lzw));
        // The plural is due for a second span or for a single one that is a range, which its
        // hyphen shows.
        several = several || spans.size() > 1 || spans.back().find('-') != std::string::npos;
      }
      std::string list;
      for (std::size_t i = 0; i < spans.size(); ++i) {
        // Three spans read "0-3, 5 and 7-9", two read "0-3 and 5".
        list += (i == 0 ? "" : i + 1 == spans.size() ? " and " : ", ") + spans[i];
      }
      parts += (parts.empty() ? "" : ", ") + std::string(unit) + (several ? "s " : " ") + list +
               " from " + copies.Shown(copy);
    }
    said.push_back(parts);
  }
  for (std::size_t i = 0; i < combined.differences.size() && i < kDifferencesTold; ++i) {
    const archive::CopiesDiffer& differ = combined.differences[i];
    std::string text = "the copies differ at data bytes " + Grouped(differ.span.from) + "-" +
                       Grouped(differ.span.to - 1) + ": ";
    // Without a copy to name, the sentence still reads: "taken as most of the copies have it".
    const std::string taken = differ.taken ? "taken from " + copies.Shown(*differ.taken) : "taken";
    switch (differ.decision) {
      case archive::Decision::kClean: text += taken + ", whose cycle alone is clean"; break;
      case archive::Decision::kMajority: text += taken + " as most of the copies have it"; break;
      case archive::Decision::kUndecided: text += "nothing decides which is right"; break;
    }
    said.push_back(text);
  }
  if (combined.differences.size() > kDifferencesTold) {
    said.push_back("and at " + Grouped(combined.differences.size() - kDifferencesTold) +
                   " more places");
  }
  // The copies that lack the member are told only when `used` is set; the JSON lists them
  // regardless.
  if (member.used) {
    for (const std::size_t copy : member.missing) {
      said.push_back(copies.Shown(copy) + " has no copy of it");
    }
  }
  std::string text;
  for (const std::string& part : said) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// Gives null where there is no combined member. Spans keep their exclusive end and stay in bytes,
// for LZW too, unlike in CopiesText: bytes 0-99 there are from 0 to 100 here.
Json CopiesJson(const MemberFromCopies* member) {
  if (member == nullptr) return nullptr;
  Json parts = Json::array();
  for (const archive::CopiedPart& part : member->combined.parts) {
    parts.push_back(Json{{"copy", part.copy}, {"from", part.span.from}, {"to", part.span.to}});
  }
  Json differences = Json::array();
  for (const archive::CopiesDiffer& differ : member->combined.differences) {
    // An undecided difference has no word of its own and becomes null in `decided_by`.
    const char* how = differ.decision == archive::Decision::kClean      ? "clean"
                      : differ.decision == archive::Decision::kMajority ? "majority"
                                                                        : nullptr;
    differences.push_back(Json{{"from", differ.span.from},
                               {"to", differ.span.to},
                               {"decided_by", how != nullptr ? Json(how) : Json(nullptr)},
                               {"taken", differ.taken ? Json(*differ.taken) : Json(nullptr)}});
  }
  return Json{{"parts", std::move(parts)},
              {"differences", std::move(differences)},
              {"missing_from", member->missing}};
}

}  // namespace briskout::qxf
