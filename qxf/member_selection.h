// Which members a command line asks for: those matching any of its
// patterns or named exactly by one of its --exact names (every member when
// there is none), less those matching an exclude; and which of them
// matched nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qxf/session.h"

namespace briskout::qxf {

class MemberSelection {
 public:
  MemberSelection(std::vector<MemberName> names, std::vector<std::string> excludes);

  bool Selects(std::string_view storedName);
  // The positions of the names that match, in the order given; the
  // excludes are not looked at.
  std::vector<std::size_t> Matching(std::string_view storedName);
  // The names that have selected no member so far.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<MemberName> names_;
  std::vector<std::string> excludes_;
  std::vector<bool> matched_;
};

// The patterns and the --exact names in the order given: `words` are the
// words that named archives and patterns, `patterns` those of them that
// are patterns.
std::vector<MemberName> MembersInOrder(const std::vector<std::string>& words,
                                       const std::vector<std::string>& patterns,
                                       const std::vector<ExactName>& exact);

// Reports each pattern that matched no member: of the one archive, or of
// any of the archives of the run.
void ReportUnmatched(Session& session, const MemberSelection& selection);

}  // namespace briskout::qxf
