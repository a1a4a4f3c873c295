// Runs a program on a pseudo-terminal, as a user at a terminal would: its
// standard output and standard error on the terminal (or standard error on
// a pipe), its standard input the terminal or a pipe that the test feeds.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace briskout::testing {

struct TerminalSetup {
  bool inputFromPipe = false;  // else standard input is the terminal
  bool errorsToPipe = false;   // else standard error is the terminal
};

class TerminalRun {
 public:
  TerminalRun(const std::string& executable, const std::vector<std::string>& arguments,
              const std::filesystem::path& workingDirectory, TerminalSetup setup = {});
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads what the terminal shows until `text` stands in it after the
  // part already waited for; false after 10 seconds without it.
  bool WaitFor(std::string_view text);
  // Types keys at the terminal.
  void Type(std::string_view keys);
  // Writes to the standard-input pipe, and closes it.
  void Feed(std::string_view bytes);
  void CloseInput();
  // Waits for the program to end, reading the terminal meanwhile; its exit
  // status, or -1 if it had to be killed or did not exit normally.
  int Wait();

  // Every byte the terminal showed (output as written, typing echoed).
  const std::string& Shown() const { return shown_; }
  // What standard error wrote, when it is a pipe (after Wait).
  const std::string& Errors() const { return errors_; }

 private:
  void ReadAvailable(int milliseconds);

  int master_ = -1;
  int input_ = -1;
  int errors_fd_ = -1;
  pid_t child_ = -1;
  bool hungUp_ = false;  // the program has closed its side of the terminal
  std::string shown_;
  std::size_t waitedUpTo_ = 0;
  std::string errors_;
};

}  // namespace briskout::testing
