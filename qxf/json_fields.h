// The parts of qxf's JSON document that every command shares: an archive's
// path and comment, a member as its header gives it, the error of an
// archive, a break in the chain, and the counts of a summary.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/salvage.h"
#include "qxf/extract_outcome.h"
#include "qxf/json_document.h"
#include "qxf/listing.h"
#include "qxf/spool.h"

namespace briskout::qxf {

// {"path": the path as UTF-8, "path_hex": its bytes in hex when they are
// not UTF-8, else null}.
Json PathFields(const std::string& path);
// {"text": the comment's characters (code page 437) as UTF-8, "hex": its
// bytes}, or null when it was not read.
Json CommentJson(const std::optional<std::string>& stored);
// The object of a member, every field that its header and its place in
// the archive give, onto the end of `out`: "index", "name", "name_hex",
// "size", "packed_size", "method", "offset", "data_offset", "dos_date",
// "dos_time", "date_valid", "mtime", "mtime_epoch", "extractable",
// "refused", "found_by", "archive_offset".
void AppendMemberJson(const ListedMember& member, std::string& out);
// {"kind", "message"}, or null when nothing went wrong.
Json ErrorJson(std::string_view kind, std::string_view message);
// {"found_by_chain", "found_by_scanning", "copies"} of a salvaged archive
// (its "breaks" follow from a spool), null when not salvaging; "copies" is
// null without --also.
Json SalvageJson(bool salvaged, std::uint64_t foundByChain, std::uint64_t foundByScanning,
                 const Json& copies = nullptr);
// {"after", "at", "kind", "resumed_at", "shift"}, put aside in `breaks` for
// the archive's "salvage".
void AddBreak(Spool& breaks, const archive::ChainBreak& broken);

// A member of test or extract: AppendMemberJson's fields and "outcome", "reason"
// (null when there is none to give), "message" (what was said on standard
// error, null when nothing), "path" (the file written, null when none),
// "damage" (null, or what --salvage found) and "copies" (null, or what the
// copies of --also gave).
struct MemberResult {
  Fate fate = Fate::Ok;
  std::string reason;
  std::string message;
  std::string path;
  Json damage = nullptr;
  Json copies = nullptr;
};
void AppendMemberResultJson(const ListedMember& member, const MemberResult& result,
                            std::string& out);

// The damage of the walk's current member, whose expansion (without
// --salvage) stopped at damaged data: the archive bytes from a bad code to
// the end of its data, and the bytes decoded before it.
Json ExpandDamageJson(ArchiveWalk& walk);

// The counts of an archive's members, or of a whole run's.
class Tally {
 public:
  explicit Tally(bool withFates) : withFates_(withFates) {}
  void Add(const ListedMember& member);
  void Add(Fate fate) { ++fates_[static_cast<std::size_t>(fate)]; }
  void Add(const Tally& other);
  void AddArchive(bool hadError);
  // {"members", "size", "packed_size", "outcomes": {each fate: count} or
  // null}, and for a run also "archives", "archives_with_errors".
  Json ArchiveSummary() const;
  Json RunSummary() const;

 private:
  bool withFates_;
  std::uint64_t members_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t packed_ = 0;
  std::uint64_t archives_ = 0;
  std::uint64_t failedArchives_ = 0;
  std::array<std::uint64_t, kFates> fates_{};
};

// The end of the document: the patterns that matched no member of any
// archive, the run's summary and its error (null, or {"kind", "message"}).
Json RunTail(const Tally& run, const std::vector<std::string>& unmatched,
             const Json& error = nullptr);

// The whole document of a run that ended before its work began (a usage
// error once the command was known): no archives, a summary of nothing and
// {"kind": "usage", "message"}, exit status 2.
std::string UsageErrorDocument(std::string_view command, std::string_view message);

}  // namespace briskout::qxf
