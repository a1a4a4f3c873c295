// The command line: the command text, its upper-case form, the archive name,
// GETPARAM with its kept command, and asking at the console for the
// argument of a switch that stands without one.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"

namespace briskout::frontend {

// The command tail with its leading blanks and tabs skipped; the rest stays
// as typed.
std::string CommandText(std::string_view tail);

// Drop blanks and NUL bytes at one end or both; tabs stay.
std::string_view TrimEnd(std::string_view text);
std::string_view Trim(std::string_view text);

// The archive name from the upper-case command: the text before the first
// "/", without trailing blanks, with ".QXF" added when it holds no ".".
std::string ArchiveName(std::string_view upperCommand);

// Looks switches up in a copy of the command text that it makes on its
// first call and keeps for the whole run.
class CommandLine {
 public:
  explicit CommandLine(platform::Dos& dos) : dos_(dos) {}

  // The empty string when the switch does not occur; the switch in upper
  // case when it has no argument; else its argument, trimmed, as typed.
  std::string GETPARAM(std::string_view switchText);

 private:
  platform::Dos& dos_;
  std::string kept_;
  bool keptMade_ = false;
};

// The answer that a typed line gives: leading blanks dropped; a leading
// double quote takes the text up to the next one (or the end); otherwise
// the text up to the first comma. Trailing blanks stay.
std::string AnswerFromLine(std::string_view line);

// Writes the prompt (and a "?" right after it when asked), reads one line,
// ends the console line and returns the answer.
std::string AskForArgument(platform::Dos& dos, std::string_view prompt, bool questionMark);

}  // namespace briskout::frontend
