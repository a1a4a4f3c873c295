/*
 * Builds the lines that go to the console and keeps the worst outcome met, which becomes the exit
 * status. Messages about an archive or a member note their outcome and then go through Say to
 * standard error. Each line first runs the hook, so a drawn bar is gone before the text arrives.
 * Once standard output is lost, later lines meant for it are dropped.
 */
#include "qxf/report.h"

#include "platform/posix_console.h"
#include "qxf/code_page_437.h"

namespace briskout::qxf {

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

}  // namespace

// Relies on the enumerators rising with severity; a later, milder outcome never lowers the status.
void Report::Note(Outcome outcome) {
  if (outcome > worst_) worst_ = outcome;
}

void Report::Say(std::string line) const {
  if (beforeMessage_) beforeMessage_();
  line += '\n';
  platform::WriteToConsole(kStandardError, line);
}

void Report::Archive(std::string_view archive, std::string_view what, Outcome outcome) {
  Note(outcome);
  Say("qxf: " + EscapeControls(archive) + ": " + std::string(what));
}

void Report::Member(std::string_view archive, std::string_view member, std::string_view what,
                    Outcome outcome) {
  Note(outcome);
  Say("qxf: " + EscapeControls(archive) + ": " + std::string(member) + ": " + std::string(what));
}

void Report::Progress(std::string_view line, bool toErrors) {
  if (!toErrors && outputLost_) return;
  if (beforeMessage_) beforeMessage_();
  std::string text(line);
  text += '\n';
  // A failed write to standard error is passed over, since the complaint would have to go there
  // too.
  if (platform::WriteToConsole(toErrors ? kStandardError : kStandardOutput, text) || toErrors) {
    return;
  }
  OutputLost("cannot write the report");
}

void Report::OutputLost(std::string_view what) {
  if (outputLost_) return;
  outputLost_ = true;
  Archive("standard output", what, Outcome::Incomplete);
}

}  // namespace briskout::qxf
