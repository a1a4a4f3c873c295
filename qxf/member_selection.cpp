/*
 * Decides which members a command works on and remembers which of the given names have matched
 * something. A MemberSelection is meant to live through all archives of a run: each Selects call
 * marks the names that match, and ReportUnmatched reads those marks once the walks are over.
 * MembersInOrder merges patterns and exact names back into the order in which they were given,
 * which is the order of the positions that Matching returns.
 */
#include "qxf/member_selection.h"

#include <algorithm>

#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/member_pattern.h"

namespace briskout::qxf {

// matched_ is sized from names_, not from the parameter, which has been moved from by then; this
// relies on names_ being declared before matched_.
MemberSelection::MemberSelection(std::vector<MemberName> names, std::vector<std::string> excludes)
    : names_(std::move(names)), excludes_(std::move(excludes)), matched_(names_.size(), false) {}

std::vector<std::size_t> MemberSelection::Matching(std::string_view storedName) {
  std::vector<std::size_t> matching;
  std::string utf8;
  // Runs through all names without stopping at the first match, as each one that matches has to be
  // marked.
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const MemberName& name = names_[i];
    if (name.exact && utf8.empty()) utf8 = NameToUtf8(storedName);
    // An exact name is compared byte by byte in UTF-8, so "a.txt" does not match A.TXT, though the
    // same text as a pattern does.
    if (name.exact ? utf8 == name.text : MatchesPattern(name.text, storedName)) {
      matched_[i] = true;
      matching.push_back(i);
    }
  }
  return matching;
}

bool MemberSelection::Selects(std::string_view storedName) {
  // Every pattern that matches counts as used, even when an exclude then
  // leaves the member out.
  const bool selected = names_.empty() || !Matching(storedName).empty();
  return selected &&
         std::none_of(excludes_.begin(), excludes_.end(), [&](const std::string& pattern) {
           return MatchesPattern(pattern, storedName);
         });
}

std::vector<std::string> MemberSelection::Unmatched() const {
  std::vector<std::string> unmatched;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!matched_[i]) unmatched.push_back(names_[i].text);
  }
  return unmatched;
}

std::vector<MemberName> MembersInOrder(const std::vector<std::string>& words,
                                       const std::vector<std::string>& patterns,
                                       const std::vector<ExactName>& exact) {
  // The patterns are the words after the first that are no archive, in
  // order, and whether a word is one depends on the word alone.
  std::vector<MemberName> members;
  std::size_t pattern = 0;
  std::size_t name = 0;
  // Goes one step past the last word to pick up exact names given after it. With words a.qxf,
  // *.TXT, *.C and an exact name X whose `after` is 2, the result is *.TXT, X, *.C.
  for (std::size_t i = 0; i <= words.size(); ++i) {
    // The cursor only moves forward, so `exact` has to be sorted by `after`.
    while (name < exact.size() && exact[name].after <= i) {
      members.push_back({exact[name++].name, true});
    }
    if (i > 0 && i < words.size() && pattern < patterns.size() && words[i] == patterns[pattern]) {
      members.push_back({patterns[pattern++], false});
    }
  }
  return members;
}

void ReportUnmatched(Session& session, const MemberSelection& selection) {
  const std::vector<std::string>& archives = session.options.archives;
  for (const std::string& pattern : selection.Unmatched()) {
    if (archives.size() == 1) {
      session.report.Member(archives.front(), EscapeControls(pattern), "no member matches",
                            Outcome::Incomplete);
    } else {
      session.report.Archive(pattern,
                             "no member of the " + Grouped(archives.size()) + " archives matches",
                             Outcome::Incomplete);
    }
  }
}

}  // namespace briskout::qxf
