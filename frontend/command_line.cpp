#include "frontend/command_line.h"

#include "platform/dos_case.h"

namespace briskout::frontend {

namespace {

constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kNul = '\0';

bool IsTrimmed(char c) { return c == kBlank || c == kNul; }

}  // namespace

std::string CommandText(std::string_view tail) {
  std::size_t start = 0;
  while (start < tail.size() && (tail[start] == kBlank || tail[start] == kTab)) ++start;
  return std::string(tail.substr(start));
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  return TrimEnd(text);
}

std::string ArchiveName(std::string_view upperCommand) {
  // Everything from the first "/" on is switches.
  std::string name(TrimEnd(upperCommand.substr(0, upperCommand.find('/'))));
  // A "." anywhere counts, also one in a directory part.
  if (name.find('.') == std::string::npos) name += ".QXF";
  return name;
}

std::string CommandLine::GETPARAM(std::string_view switchText) {
  // The command is read once; every later lookup sees the same copy.
  if (!keptMade_) {
    kept_ = CommandText(dos_.CommandTail());
    keptMade_ = true;
  }
  const std::string upperSwitch = platform::DosUpperCase(switchText);
  const std::size_t found = platform::DosUpperCase(kept_).find(upperSwitch);
  if (found == std::string::npos) return {};

  // The argument runs to the next "/", which starts the next switch; it is
  // cut from the copy as typed, so it keeps its case.
  const std::size_t start = found + upperSwitch.size();
  const std::size_t end = kept_.find('/', start);
  const std::string_view argument =
      Trim(std::string_view(kept_).substr(start, end == std::string::npos ? end : end - start));
  return argument.empty() ? upperSwitch : std::string(argument);
}

std::string AnswerFromLine(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && line[start] == kBlank) ++start;
  line.remove_prefix(start);
  if (!line.empty() && line.front() == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  return std::string(line.substr(0, line.find(',')));
}

std::string AskForArgument(platform::Dos& dos, std::string_view prompt, bool questionMark) {
  dos.WriteConsole(prompt);
  if (questionMark) dos.WriteConsole("?");
  const std::string line = dos.ReadLine();
  // The answer stays on the prompt's line; the program ends that line,
  // unless the terminal has shown the Enter that ended it already.
  if (!dos.LineEndShown()) dos.WriteConsole("\r\n");
  return AnswerFromLine(line);
}

}  // namespace briskout::frontend
