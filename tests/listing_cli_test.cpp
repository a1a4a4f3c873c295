// The listing of /V through the real program: over pipes, and on a
// pseudo-terminal where the pause waits for a key.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::Member;
using writer::WriteArchive;
using Clock = std::chrono::steady_clock;

const std::string kBanner = "BRISKOUT 1.0  QXF archive extractor\r\n\r\n";

// An archive of `count` empty entries F0, F1, ... and what /V prints for
// it after the banner.
struct Listing {
  std::string archive;
  std::string output;
};

Listing ListingOf(int count, const std::string& comment) {
  Archive archive;
  archive.comment = comment;
  Listing listing;
  if (!comment.empty()) listing.output = comment + "\r\n";
  for (int i = 0; i < count; ++i) {
    Member member;
    member.name = 'F';
    member.name += std::to_string(i);
    archive.members.push_back(member);
    std::string row = member.name;
    row.resize(12, ' ');
    listing.output += row + "       0  05-17-1992  13:45:08\r\n";
    if ((i + 1) % 22 == 0) listing.output += "--more-- \r\n";
  }
  listing.output += ' ';
  listing.output += std::to_string(count);
  listing.output += " files found in DATA.QXF\r\n";
  listing.archive = WriteArchive(archive);
  return listing;
}

TEST(ListingCli, ViewTakesNoOtherSwitchIntoAccount) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases = {
      {"alone, the pause meeting the end of input", {"DATA", "/V"}},
      {"/L without its argument asks for nothing", {"DATA", "/V", "/L"}},
      {"/L with a response file that is never opened", {"data", "/l", "LIST.TXT", "/v"}},
  };
  const Listing listing = ListingOf(23, "Backup of week 20");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory directory;
    directory.Put("DATA.QXF", listing.archive);
    // Opening a FIFO for reading blocks until a writer comes: a program that
    // opened the response file would hang here.
    ASSERT_EQ(mkfifo((directory.Path() / "LIST.TXT").c_str(), 0600), 0);
    const ProgramResult result =
        RunProgram(BRISKOUT_EXECUTABLE, c.arguments, "", directory.Path(), 10);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, kBanner + listing.output);
  }
}

// --- On a terminal. ---

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & POLLIN) != 0;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Reads from the terminal until `part` has been seen `times` times.
bool ReadUntil(int master, std::string& output, const std::string& part, int times) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Count(output, part) < times) {
    if (Clock::now() > deadline) return false;
    if (!Readable(master, 100)) continue;
    char chunk[4096];
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) return false;
    output.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Whether the program has put the terminal into key mode: no line editing,
// no echo.
bool WaitForKeyMode(int slave) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  termios mode{};
  while (tcgetattr(slave, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) != 0) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The child's wait status once it has ended; a child still running after
// 10 seconds is killed.
int WaitForStatus(pid_t child) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

int WaitForExit(pid_t child) {
  const int status = WaitForStatus(child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pseudo-terminal whose output comes as written (no CR added before LF),
// so that bytes can be compared; input keeps its line editing and echo.
struct Terminal {
  int master = -1;
  int slave = -1;
  termios mode{};
  Terminal() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &mode);
  }
  ~Terminal() {
    close(slave);
    close(master);
  }
  bool Ready() const {
    return master >= 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
  }
  // The mode's line editing, echo and signal bits as they are now.
  tcflag_t Flags() const {
    termios now{};
    tcgetattr(slave, &now);
    return now.c_lflag;
  }
};

// Starts the program with the terminal as its controlling terminal and as
// its standard input, output and error; standard output goes to `output`
// instead when that is given.
pid_t StartOnTerminal(const Terminal& terminal, const std::string& directory,
                      std::vector<std::string> arguments, int output = -1) {
  std::vector<char*> argv{const_cast<char*>(BRISKOUT_EXECUTABLE)};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(terminal.master);
    if (login_tty(terminal.slave) != 0 || chdir(directory.c_str()) != 0) _exit(126);
    if (output >= 0 && dup2(output, 1) < 0) _exit(126);
    execv(BRISKOUT_EXECUTABLE, argv.data());
    _exit(127);
  }
  return child;
}

TEST(ListingCli, PauseWaitsForOneKeyOnATerminal) {
  const Listing listing = ListingOf(67, "");
  ScratchDirectory directory;
  directory.Put("DATA.QXF", listing.archive);
  Terminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const tcflag_t before = terminal.mode.c_lflag;
  const pid_t child = StartOnTerminal(terminal, directory.Path(), {"DATA", "/V"});
  ASSERT_GE(child, 0);
  const int master = terminal.master;

  std::string output;
  // The first pause waits: nothing comes until a key is typed.
  ASSERT_TRUE(ReadUntil(master, output, "--more-- ", 1));
  EXPECT_TRUE(WaitForKeyMode(terminal.slave));
  EXPECT_FALSE(Readable(master, 300)) << "the listing went on without a key";

  // An arrow key's three bytes are one key, and so are the two bytes of a
  // UTF-8 character: each leaves the next pause waiting.
  const std::string keys[] = {"\x1B[A", "\xC3\xA9"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(write(master, keys[i].data(), keys[i].size()), static_cast<ssize_t>(keys[i].size()));
    ASSERT_TRUE(ReadUntil(master, output, "--more-- ", i + 2));
    EXPECT_TRUE(WaitForKeyMode(terminal.slave));
    EXPECT_FALSE(Readable(master, 300)) << "part of key " << i << " answered the next pause";
  }

  ASSERT_EQ(write(master, "x", 1), 1);
  ASSERT_TRUE(ReadUntil(master, output, " files found in DATA.QXF\r\n", 1));
  EXPECT_EQ(WaitForExit(child), 0);

  // Nothing typed was echoed, and the terminal is back in its own mode.
  EXPECT_EQ(output, kBanner + listing.output);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before);
  EXPECT_EQ(after.c_cc[VMIN], terminal.mode.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], terminal.mode.c_cc[VTIME]);
}

// A signal at the pause gives the terminal its mode back, then ends the
// program as it would have: killed by that signal.
TEST(ListingCli, ASignalAtThePauseGivesTheTerminalBack) {
  struct Case {
    const char* what;
    int signal;
    const char* typed;  // nullptr: sent with kill
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, "\x03"},
      {"Ctrl-\\", SIGQUIT, "\x1C"},
      {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},
  };
  const Listing listing = ListingOf(30, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory directory;
    directory.Put("DATA.QXF", listing.archive);
    Terminal terminal;
    ASSERT_TRUE(terminal.Ready());
    const tcflag_t before = terminal.mode.c_lflag;
    const pid_t child = StartOnTerminal(terminal, directory.Path(), {"DATA", "/V"});
    ASSERT_GE(child, 0);
    std::string output;
    ASSERT_TRUE(ReadUntil(terminal.master, output, "--more-- ", 1));
    ASSERT_TRUE(WaitForKeyMode(terminal.slave));
    if (c.typed != nullptr) {
      ASSERT_EQ(write(terminal.master, c.typed, 1), 1);
    } else {
      ASSERT_EQ(kill(child, c.signal), 0);
    }
    const int status = WaitForStatus(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_EQ(terminal.Flags(), before);
  }
}

// A program started with SIGHUP ignored (under nohup) keeps it ignored at
// the pause: a hang-up there changes nothing, and the listing goes on at the
// next key.
TEST(ListingCli, AnIgnoredHangUpStaysIgnoredAtThePause) {
  const Listing listing = ListingOf(30, "");
  ScratchDirectory directory;
  directory.Put("DATA.QXF", listing.archive);
  Terminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const auto disposition = signal(SIGHUP, SIG_IGN);
  const pid_t child = StartOnTerminal(terminal, directory.Path(), {"DATA", "/V"});
  signal(SIGHUP, disposition);
  ASSERT_GE(child, 0);
  std::string output;
  ASSERT_TRUE(ReadUntil(terminal.master, output, "--more-- ", 1));
  ASSERT_TRUE(WaitForKeyMode(terminal.slave));
  ASSERT_EQ(kill(child, SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(write(terminal.master, "x", 1), 1);
  ASSERT_TRUE(ReadUntil(terminal.master, output, " files found in DATA.QXF\r\n", 1)) << output;
  EXPECT_EQ(WaitForExit(child), 0);
  EXPECT_EQ(output, kBanner + listing.output);
}

// Ctrl-Z at the pause gives the terminal back while the program is stopped,
// and the pause waits on in key mode once it is continued. The program runs
// in a process group of its own under a stand-in for the shell, since a
// stop in an orphaned group would be discarded.
TEST(ListingCli, CtrlZAtThePauseGivesTheTerminalBackAndResumes) {
  const Listing listing = ListingOf(30, "");
  ScratchDirectory directory;
  directory.Put("DATA.QXF", listing.archive);
  Terminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const tcflag_t before = terminal.mode.c_lflag;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const std::string where = directory.Path();
  const pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    close(terminal.master);
    close(report[0]);
    if (login_tty(terminal.slave) != 0) _exit(126);
    const pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(0, getpid());
      signal(SIGTTOU, SIG_DFL);
      if (chdir(where.c_str()) != 0) _exit(126);
      execl(BRISKOUT_EXECUTABLE, BRISKOUT_EXECUTABLE, "DATA", "/V", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(program, program);
    if (write(report[1], &program, sizeof program) != sizeof program) _exit(126);
    int status = 0;
    while (waitpid(program, &status, WUNTRACED) == program && WIFSTOPPED(status)) {
      if (write(report[1], "S", 1) != 1) _exit(126);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
  }
  close(report[1]);
  pid_t program = -1;
  ASSERT_TRUE(Readable(report[0], 5000));
  ASSERT_EQ(read(report[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));

  std::string output;
  ASSERT_TRUE(ReadUntil(terminal.master, output, "--more-- ", 1));
  ASSERT_TRUE(WaitForKeyMode(terminal.slave));
  ASSERT_EQ(write(terminal.master, "\x1A", 1), 1);
  char stopped = 0;
  ASSERT_TRUE(Readable(report[0], 5000)) << "Ctrl-Z did not stop the program";
  ASSERT_EQ(read(report[0], &stopped, 1), 1);
  EXPECT_EQ(terminal.Flags(), before) << "stopped in key mode";

  ASSERT_EQ(kill(program, SIGCONT), 0);
  EXPECT_TRUE(WaitForKeyMode(terminal.slave));
  EXPECT_FALSE(Readable(terminal.master, 300)) << "the listing went on without a key";
  ASSERT_EQ(write(terminal.master, "x", 1), 1);
  ASSERT_TRUE(ReadUntil(terminal.master, output, " files found in DATA.QXF\r\n", 1));
  EXPECT_EQ(WaitForExit(shell), 0);
  EXPECT_EQ(output, kBanner + listing.output);
  EXPECT_EQ(terminal.Flags(), before);
  close(report[0]);
}

// With standard output in a file or a pipe no one sees the pause: the
// listing waits for no key and writes the same bytes as on a pipe.
TEST(ListingCli, NoKeyIsAwaitedWhenTheListingIsRedirected) {
  const Listing listing = ListingOf(45, "");
  ScratchDirectory directory;
  directory.Put("DATA.QXF", listing.archive);
  Terminal terminal;
  ASSERT_TRUE(terminal.Ready());
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = StartOnTerminal(terminal, directory.Path(), {"DATA", "/V"}, ends[1]);
  ASSERT_GE(child, 0);
  close(ends[1]);
  std::string output;
  ReadUntil(ends[0], output, " files found in DATA.QXF\r\n", 1);
  close(ends[0]);
  EXPECT_EQ(WaitForExit(child), 0);
  EXPECT_EQ(output, kBanner + listing.output);
}

// On a terminal the comment's control bytes show as "?", as the names'
// do; TAB, CR and LF lay it out. On a pipe it stays as stored.
TEST(ListingCli, TheCommentSendsNoCommandsToATerminal) {
  const std::string comment = "Title\x1B]0;pwned\x07\tnext\r\nclear\x1B[2J\x7F\xE9";
  const std::string shown = "Title?]0;pwned?\tnext\r\nclear?[2J?\xE9";
  const Listing raw = ListingOf(1, comment);
  ScratchDirectory directory;
  directory.Put("DATA.QXF", raw.archive);

  const ProgramResult piped = RunProgram(BRISKOUT_EXECUTABLE, {"DATA", "/V"}, "", directory.Path());
  EXPECT_EQ(piped.output, kBanner + raw.output);

  Terminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const pid_t child = StartOnTerminal(terminal, directory.Path(), {"DATA", "/V"});
  ASSERT_GE(child, 0);
  std::string output;
  ASSERT_TRUE(ReadUntil(terminal.master, output, " files found in DATA.QXF\r\n", 1));
  EXPECT_EQ(WaitForExit(child), 0);
  EXPECT_EQ(output, kBanner + ListingOf(1, shown).output);
}

// The terminal echoes the Enter that answers a prompt: the program adds no
// line end of its own, so no empty line follows.
TEST(ListingCli, AnAnsweredPromptEndsItsLineOnce) {
  ScratchDirectory directory;
  directory.Put("DATA.QXF", ListingOf(1, "").archive);
  Terminal terminal;
  ASSERT_TRUE(terminal.Ready());
  const pid_t child = StartOnTerminal(terminal, directory.Path(), {"DATA", "/S"});
  ASSERT_GE(child, 0);
  std::string output;
  ASSERT_TRUE(ReadUntil(terminal.master, output, "Decompress file spec: ?", 1));
  ASSERT_EQ(write(terminal.master, "NONE.TXT\n", 9), 9);
  ASSERT_TRUE(ReadUntil(terminal.master, output, "No matching files found\r\n", 1));
  EXPECT_EQ(WaitForExit(child), 0);
  EXPECT_EQ(output, kBanner +
                        "Decompress file spec: ?NONE.TXT\n"
                        "Decompressing DATA.QXF\r\n"
                        "NONE.TXT No matching files found\r\n");
}

}  // namespace
}  // namespace briskout::testing
