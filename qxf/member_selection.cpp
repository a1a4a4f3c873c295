#include "qxf/member_selection.h"

#include <algorithm>

#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/member_pattern.h"

namespace briskout::qxf {

MemberSelection::MemberSelection(std::vector<std::string> patterns,
                                 std::vector<std::string> excludes)
    : patterns_(std::move(patterns)),
      excludes_(std::move(excludes)),
      matched_(patterns_.size(), false) {}

std::vector<std::size_t> MemberSelection::Matching(std::string_view storedName) {
  std::vector<std::size_t> matching;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (MatchesPattern(patterns_[i], storedName)) {
      matched_[i] = true;
      matching.push_back(i);
    }
  }
  return matching;
}

bool MemberSelection::Selects(std::string_view storedName) {
  // Every pattern that matches counts as used, even when an exclude then
  // leaves the member out.
  const bool selected = patterns_.empty() || !Matching(storedName).empty();
  return selected &&
         std::none_of(excludes_.begin(), excludes_.end(), [&](const std::string& pattern) {
           return MatchesPattern(pattern, storedName);
         });
}

std::vector<std::string> MemberSelection::Unmatched() const {
  std::vector<std::string> unmatched;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (!matched_[i]) unmatched.push_back(patterns_[i]);
  }
  return unmatched;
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
