// The overwrite question over streams of the test's own: each answer's
// decision for two files in a row, and what was written.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qxf/overwrite_question.h"

namespace briskout::qxf {
namespace {

using Action = OverwriteDecision::Action;

const std::string kAskA = "replace A.TXT? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
const std::string kAskB = "replace B.TXT? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
const std::string kAgain = "answer y (yes), n (no), A (all), N (none) or r (rename)\n";

TEST(QxfOverwriteQuestion, AnswersForTwoFiles) {
  struct Case {
    std::string input;
    Action first;
    Action second;
    std::string written;
    std::string firstName = "";
  };
  const Case cases[] = {
      {"y\nn\n", Action::kReplace, Action::kSkip, kAskA + kAskB},
      {" YES \r\nNo\n", Action::kReplace, Action::kSkip, kAskA + kAskB},
      {"n\nY\n", Action::kSkip, Action::kReplace, kAskA + kAskB},
      // "all" and "none" hold for the rest of the run without asking.
      {"A\n", Action::kReplace, Action::kReplace, kAskA},
      {"a\n", Action::kReplace, Action::kReplace, kAskA},
      {"all\n", Action::kReplace, Action::kReplace, kAskA},
      {"N\n", Action::kSkip, Action::kSkip, kAskA},
      {"NONE\n", Action::kSkip, Action::kSkip, kAskA},
      {"r\nNEW NAME.TXT\nn\n", Action::kRename, Action::kSkip, kAskA + "new name: " + kAskB,
       "NEW NAME.TXT"},
      // An empty new name asks again; so does an answer that is none of
      // them, and an empty one.
      {"rename\n\ny\ny\n", Action::kReplace, Action::kReplace,
       kAskA + "new name: " + kAskA + kAskB},
      {"x\n\nyess\ny\nn\n", Action::kReplace, Action::kSkip,
       kAskA + kAgain + kAskA + kAgain + kAskA + kAgain + kAskA + kAskB},
      // The end of the input is "none".
      {"", Action::kSkip, Action::kSkip, kAskA + "\n"},
      {"r\n", Action::kSkip, Action::kSkip, kAskA + "new name: \n"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    OverwriteQuestion question(in, out);
    const OverwriteDecision first = question.Ask("A.TXT");
    const OverwriteDecision second = question.Ask("B.TXT");
    EXPECT_EQ(first.action, c.first) << c.input;
    EXPECT_EQ(first.newName, c.firstName) << c.input;
    EXPECT_EQ(second.action, c.second) << c.input;
    EXPECT_EQ(out.str(), c.written) << c.input;
  }
}

}  // namespace
}  // namespace briskout::qxf
