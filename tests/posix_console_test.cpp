// The console on pipes and on a pseudo-terminal: lines, keys and output.
#include "platform/posix_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/posix_dos.h"

namespace briskout::platform {
namespace {

using namespace std::string_literals;

// Puts a descriptor in place of fd 0 or 1 for the life of the object.
class Redirect {
 public:
  Redirect(int target, int replacement) : target_(target), saved_(dup(target)) {
    dup2(replacement, target);
  }
  ~Redirect() {
    dup2(saved_, target_);
    close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int target_;
  int saved_;
};

// A pipe that holds `input` and then ends; returns its read end.
int PipeHolding(const std::string& input) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  if (write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
  close(ends[1]);
  return ends[0];
}

// What is left on fd 0, read directly.
std::string RestOfStandardInput() {
  std::string rest;
  char buffer[256];
  ssize_t got;
  while ((got = read(0, buffer, sizeof buffer)) > 0)
    rest.append(buffer, static_cast<std::size_t>(got));
  return rest;
}

TEST(ConsoleTest, ReadsLinesFromStandardInput) {
  const std::string input = "first\r\nsecond\n" + std::string(300, 'a') + "\nin\rner\n" +
                            std::string(253, 'b') + "\r\n" + std::string(254, 'c') + "\r\nlast";
  const int pipe = PipeHolding(input);
  ASSERT_GE(pipe, 0);
  Redirect stdinFromPipe(0, pipe);
  close(pipe);
  PosixDos dos;
  for (const std::string& expected :
       {std::string("first"), std::string("second"), std::string(254, 'a'), std::string("in\rner"),
        std::string(253, 'b'), std::string(254, 'c'), std::string("last"), std::string(),
        std::string()}) {
    EXPECT_EQ(dos.ReadLine(), expected);
  }
}

TEST(ConsoleTest, TakesNothingBeyondTheLineOrTheKey) {
  const int pipe = PipeHolding("one\r\nx\0;yz"s);
  ASSERT_GE(pipe, 0);
  Redirect stdinFromPipe(0, pipe);
  close(pipe);
  PosixDos dos;
  EXPECT_EQ(dos.ReadLine(), "one");
  ReadKeyFrom(0);  // not a terminal: one byte
  ReadKeyFrom(0);  // an extended key: its 0 and its scan code
  EXPECT_EQ(RestOfStandardInput(), "yz");
  ReadKeyFrom(0);  // the end of input: returns at once
}

TEST(ConsoleTest, WritesToStandardOutputAndIgnoresErrors) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::fflush(stdout);
  PosixDos dos;
  {
    Redirect stdoutToPipe(1, ends[1]);
    dos.WriteConsole("Decompressing DATA.QXF\r\n");
  }
  close(ends[1]);
  char buffer[64];
  const ssize_t got = read(ends[0], buffer, sizeof buffer);
  close(ends[0]);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
            "Decompressing DATA.QXF\r\n");

  const int nowhere = open("/dev/null", O_RDONLY);  // writes to it fail with EBADF
  ASSERT_GE(nowhere, 0);
  Redirect stdoutNowhere(1, nowhere);
  close(nowhere);
  dos.WriteConsole("lost");
}

// Types `keys` on the terminal once its echo is off (ReadKey has set its key
// mode); gives up after a few seconds, with a line end so that a broken
// ReadKey still returns.
void TypeOnceEchoIsOff(int master, int slave, const std::string& keys) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  termios mode{};
  while (tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      (void)!write(master, (keys + "\n").data(), keys.size() + 1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  (void)!write(master, keys.data(), keys.size());
}

// Whether `fd` has a byte to read within `ms` milliseconds.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & POLLIN) != 0;
}

TEST(ConsoleTest, ReadKeyConsumesAnArrowKeyWholeWithoutEcho) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  {
    Redirect stdinFromTerminal(0, slave);
    std::thread typist(TypeOnceEchoIsOff, master, slave, "\x1B[A");
    ReadKeyFrom(0);
    typist.join();

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_FALSE(Readable(master, 100)) << "the key was echoed";

    // Back in line mode, the next line holds nothing of the arrow key.
    ASSERT_EQ(write(master, "z\n", 2), 2);
    ASSERT_TRUE(Readable(0, 2000));
    char buffer[16];
    const ssize_t got = read(0, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "z\n");
  }
  close(slave);
  close(master);
}

}  // namespace
}  // namespace briskout::platform
