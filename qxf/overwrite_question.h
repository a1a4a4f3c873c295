// The question asked on a terminal before an existing file is replaced:
//
//   replace out/README.TXT? [y]es, [n]o, [A]ll, [N]one, [r]ename:
//
// answered with y or yes, n or no, A (or a) or all, N or none, r or rename
// (the words in any case; the letters n and N differ). "rename" asks for
// the new name. Anything else asks again. After "all" or "none" the same
// answer holds for every later file of the run and nothing more is asked.
// The end of the input (Ctrl-D) counts as "none": nothing is replaced.
//
//   OverwriteQuestion(in, out)   reads answers from `in`, writes the
//                                question to `out`
//   Ask(displayPath)             the decision for one file; `displayPath`
//                                is shown as it is (escape it first)
//
// The caller takes a new name as typed, in the directory of the
// extraction, and asks again if a file of that name exists too. Take the
// progress bar off the line before asking.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace briskout::qxf {

struct OverwriteDecision {
  enum class Action { kReplace, kSkip, kRename };
  Action action = Action::kSkip;
  std::string newName;  // for kRename: the name typed
};

class OverwriteQuestion {
 public:
  OverwriteQuestion(std::istream& in, std::ostream& out);

  OverwriteDecision Ask(std::string_view displayPath);

 private:
  enum class Standing { kAsk, kAll, kNone };

  std::istream& in_;
  std::ostream& out_;
  Standing standing_ = Standing::kAsk;
};

}  // namespace briskout::qxf
