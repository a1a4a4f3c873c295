/*
 * Asks on a pair of streams what to do about a file that exists, and turns the typed line into a
 * decision. An answer for all files is kept in `standing_`, so later calls on the same object
 * return at once without a prompt. Lines that are not understood bring a hint and the question
 * again. The end of the input counts as "none", which keeps the loop from asking forever.
 */
#include "qxf/overwrite_question.h"

#include <strings.h>

#include <istream>
#include <optional>
#include <ostream>

namespace briskout::qxf {

namespace {

enum class Answer { kYes, kNo, kAll, kNone, kRename };

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The lengths are compared first, so that "ye" is not taken for "yes" and strncasecmp stays within
// a view that has no terminating null.
bool IsWord(std::string_view answer, const char* word) {
  return answer.size() == std::char_traits<char>::length(word) &&
         strncasecmp(answer.data(), word, answer.size()) == 0;
}

std::optional<Answer> Parse(std::string_view line) {
  const std::string_view answer = Trimmed(line);
  // The single letters first: "n" is no, "N" is none.
  if (answer == "y" || answer == "Y" || IsWord(answer, "yes")) return Answer::kYes;
  if (answer == "n" || IsWord(answer, "no")) return Answer::kNo;
  if (answer == "A" || answer == "a" || IsWord(answer, "all")) return Answer::kAll;
  if (answer == "N" || IsWord(answer, "none")) return Answer::kNone;
  if (answer == "r" || answer == "R" || IsWord(answer, "rename")) return Answer::kRename;
  return std::nullopt;
}

}  // namespace

OverwriteQuestion::OverwriteQuestion(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

OverwriteDecision OverwriteQuestion::Ask(std::string_view displayPath) {
  using Action = OverwriteDecision::Action;
  for (;;) {
    // Tested on every turn, so an answer of all or none, once stored, also settles the file being
    // asked about.
    if (standing_ == Standing::kAll) return {Action::kReplace, {}};
    if (standing_ == Standing::kNone) return {Action::kSkip, {}};
    out_ << "replace " << displayPath << "? [y]es, [n]o, [A]ll, [N]one, [r]ename: " << std::flush;
    std::string line;
    if (!std::getline(in_, line)) {
      out_ << '\n' << std::flush;
      standing_ = Standing::kNone;
      continue;
    }
    const std::optional<Answer> answer = Parse(line);
    if (!answer) {
      out_ << "answer y (yes), n (no), A (all), N (none) or r (rename)\n";
      continue;
    }
    switch (*answer) {
      case Answer::kYes: return {Action::kReplace, {}};
      case Answer::kNo: return {Action::kSkip, {}};
      case Answer::kAll: standing_ = Standing::kAll; continue;
      case Answer::kNone: standing_ = Standing::kNone; continue;
      case Answer::kRename: break;
    }
    out_ << "new name: " << std::flush;
    std::string newName;
    if (!std::getline(in_, newName)) {
      out_ << '\n' << std::flush;
      standing_ = Standing::kNone;
      continue;
    }
    // getline removes only the "\n", so a line ending in "\r\n" would leave "\r" in the name;
    // blanks are kept as typed.
    if (!newName.empty() && newName.back() == '\r') newName.pop_back();
    // An empty name asks the question again.
    if (!newName.empty()) return {Action::kRename, newName};
  }
}

}  // namespace briskout::qxf
