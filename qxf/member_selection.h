// Which members a command line asks for: those matching any of its
// patterns (every member when there is none), less those matching an
// exclude; and which patterns matched nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qxf/session.h"

namespace briskout::qxf {

class MemberSelection {
 public:
  MemberSelection(std::vector<std::string> patterns, std::vector<std::string> excludes);

  bool Selects(std::string_view storedName);
  // The positions of the patterns that match, in the order given; the
  // excludes are not looked at.
  std::vector<std::size_t> Matching(std::string_view storedName);
  // The patterns that have selected no member so far.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<std::string> patterns_;
  std::vector<std::string> excludes_;
  std::vector<bool> matched_;
};

// Reports each pattern that matched no member: of the one archive, or of
// any of the archives of the run.
void ReportUnmatched(Session& session, const MemberSelection& selection);

}  // namespace briskout::qxf
