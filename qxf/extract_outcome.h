// What became of each member that extract met, or would become of it with
// --dry-run: one record per member, from a closed set of outcomes with the
// reason, handed on as it is made (nothing is kept for the end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace briskout::qxf {

enum class Fate {
  Ok,             // test: the member decodes whole
  Written,        // a new file
  Replaced,       // over a file that was there
  KeptNewer,      // -u, --freshen: the file is as new as the member, or newer
  KeptExisting,   // -n, or the answer no: the file stays
  SkippedPolicy,  // left out by the policy: no terminal to ask on, --freshen and no file
  Refused,        // an unsafe name, or something that may not be replaced is in the way
  Damaged,        // the member's data is damaged and nothing of it is kept
  Partial,        // damaged: what was good of it is kept as NAME.partial
  Failed,         // a write or another call failed
};

// The number of fates.
inline constexpr std::size_t kFates = 10;

// "ok", "written", "replaced", "kept_newer", ...
const char* FateName(Fate fate);

struct MemberFate {
  std::string archive;  // as named, escaped
  std::string member;   // as listings show it
  std::string path;     // the file it goes (or would go) to; "" when none
  Fate fate = Fate::Written;
  std::string code;             // the reason as the JSON document names it
  std::string reason;           // why, for every fate but written and replaced
  bool asked = false;           // the question would be asked (--dry-run on a terminal)
  std::uint64_t goodBytes = 0;  // Partial: the bytes kept
  std::string partial;          // Partial: where
  std::string sharedWith;       // an earlier archive of the run that had a member of the name
};

// The --dry-run line: "GAMES.QXF: README.TXT: would write README.TXT".
std::string DryRunLine(const MemberFate& fate);

}  // namespace briskout::qxf
