/*
 * Puts a member's outcome into words: a fixed lower-case name for a fate, or the whole --dry-run
 * sentence for a record. The fate picks the wording and which fields are shown; nothing is printed
 * or stored here.
 */
#include "qxf/extract_outcome.h"

#include "qxf/code_page_437.h"
#include "qxf/formatting.h"

namespace briskout::qxf {

const char* FateName(Fate fate) {
  switch (fate) {
    case Fate::Ok: return "ok";
    case Fate::Written: return "written";
    case Fate::Replaced: return "replaced";
    case Fate::KeptNewer: return "kept_newer";
    case Fate::KeptExisting: return "kept_existing";
    case Fate::SkippedPolicy: return "skipped_policy";
    case Fate::Refused: return "refused";
    case Fate::Damaged: return "damaged";
    case Fate::Partial: return "partial";
    case Fate::Failed: return "failed";
  }
  // Reached only by a value outside the enum. With no default label above, compilers can warn of a
  // fate left without a case.
  return "failed";
}

std::string DryRunLine(const MemberFate& told) {
  MemberFate fate = told;
  // Escaped in the copy, so the caller's record keeps the path as it was.
  fate.path = EscapeControls(told.path);
  fate.partial = EscapeControls(told.partial);
  std::string line = fate.archive + ": " + fate.member + ": ";
  switch (fate.fate) {
    case Fate::Ok:
    case Fate::Written: line += "would write " + fate.path; break;
    case Fate::Replaced: line += "would replace " + fate.path; break;
    case Fate::KeptNewer:
    case Fate::KeptExisting:
    case Fate::SkippedPolicy:
      // When asked is set the answer is still open, so no reason is given.
      line += fate.asked ? "would ask before replacing " + fate.path
                         : "would keep " + fate.path + ": " + fate.reason;
      break;
    case Fate::Refused: line += "would not extract it: " + fate.reason; break;
    case Fate::Damaged: line += "damaged: " + fate.reason; break;
    case Fate::Partial:
      // 1234 bytes read "1,234 good bytes as", 1 reads "1 good byte as"; 0 takes the plural.
      line += "damaged: would keep its first " + Grouped(fate.goodBytes) +
              (fate.goodBytes == 1 ? " good byte as " : " good bytes as ") + fate.partial;
      break;
    case Fate::Failed: line += "would fail: " + fate.reason; break;
  }
  // Added whatever the fate.
  if (!fate.sharedWith.empty())
    line += " (a member of this name comes from " + fate.sharedWith + " too)";
  return line;
}

}  // namespace briskout::qxf
