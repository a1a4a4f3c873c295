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

constexpr const char* kBanner = "BRISKOUT 1.0  QXF archive extractor\r\n\r\n";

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

int WaitForExit(pid_t child) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ListingCli, PauseWaitsForOneKeyOnATerminal) {
  const Listing listing = ListingOf(45, "");
  ScratchDirectory directory;
  directory.Put("DATA.QXF", listing.archive);

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  // Output as written, so that the bytes can be compared; input keeps its
  // line editing and echo, which the pause must switch off and back on.
  before.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);
    if (login_tty(slave) != 0 || chdir(directory.Path().c_str()) != 0) _exit(126);
    execl(BRISKOUT_EXECUTABLE, BRISKOUT_EXECUTABLE, "DATA", "/V", static_cast<char*>(nullptr));
    _exit(127);
  }

  std::string output;
  // The first pause waits: nothing comes until a key is typed.
  ASSERT_TRUE(ReadUntil(master, output, "--more-- ", 1));
  EXPECT_TRUE(WaitForKeyMode(slave));
  EXPECT_FALSE(Readable(master, 300)) << "the listing went on without a key";

  // An arrow key's three bytes are one key: the second pause still waits.
  ASSERT_EQ(write(master, "\x1B[A", 3), 3);
  ASSERT_TRUE(ReadUntil(master, output, "--more-- ", 2));
  EXPECT_TRUE(WaitForKeyMode(slave));
  EXPECT_FALSE(Readable(master, 300)) << "part of the arrow key answered the second pause";

  ASSERT_EQ(write(master, "x", 1), 1);
  ASSERT_TRUE(ReadUntil(master, output, " files found in DATA.QXF\r\n", 1));
  EXPECT_EQ(WaitForExit(child), 0);

  // Nothing typed was echoed, and the terminal is back in its own mode.
  EXPECT_EQ(output, kBanner + listing.output);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace briskout::testing
