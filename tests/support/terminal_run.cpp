/*
 * Starts a program on a new pseudo-terminal and lets a test play its user. ReadAvailable is the
 * one place that moves bytes from the terminal and the error pipe into shown_ and errors_; WaitFor
 * and Wait call it in short slices until they succeed or run out of time. Wait also gives up
 * child_, so the destructor kills only a program that has not been waited for.
 */
#include "tests/support/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <stdexcept>

namespace briskout::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Each call of WaitFor or Wait gets this limit afresh.
constexpr auto kPatience = std::chrono::seconds(10);

// Repeats after partial writes, since one write may take only part of the bytes.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written <= 0) throw std::runtime_error("cannot write to the program");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

TerminalRun::TerminalRun(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory, TerminalSetup setup) {
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  // Output as written, so that the bytes can be compared.
  termios mode{};
  tcgetattr(slave, &mode);
  // With output processing on, the terminal would typically turn "\n" into "\r\n". The setting
  // belongs to the terminal, not the descriptor, so making it before the fork means the program
  // starts with it.
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave, TCSANOW, &mode);

  int inputPipe[2] = {-1, -1};
  int errorPipe[2] = {-1, -1};
  if ((setup.inputFromPipe && pipe(inputPipe) != 0) ||
      (setup.errorsToPipe && pipe(errorPipe) != 0)) {
    throw std::runtime_error("no pipe");
  }
  std::vector<std::string> words = {executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // A program that ends early fails the test, not the test program: the
  // parent ignores SIGPIPE, the program gets the ordinary disposition.
  signal(SIGPIPE, SIG_IGN);
  child_ = fork();
  if (child_ < 0) throw std::runtime_error("cannot fork");
  if (child_ == 0) {
    signal(SIGPIPE, SIG_DFL);
    close(master_);
    // login_tty starts a new session, makes the slave its controlling terminal and puts it on
    // descriptors 0 to 2. The pipes must therefore be duplicated after it, or it would overwrite
    // them.
    if (login_tty(slave) != 0 || chdir(workingDirectory.c_str()) != 0) _exit(126);
    if (setup.inputFromPipe) {
      dup2(inputPipe[0], STDIN_FILENO);
      close(inputPipe[0]);
      // A write end left open in the program would keep its input from ever ending after
      // CloseInput.
      close(inputPipe[1]);
    }
    if (setup.errorsToPipe) {
      dup2(errorPipe[1], STDERR_FILENO);
      close(errorPipe[0]);
      close(errorPipe[1]);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The terminal hangs up only when no slave descriptor is left open, and hungUp_ depends on that,
  // so the parent's copy must go.
  close(slave);
  if (setup.inputFromPipe) {
    close(inputPipe[0]);
    input_ = inputPipe[1];
  }
  if (setup.errorsToPipe) {
    close(errorPipe[1]);
    errors_fd_ = errorPipe[0];
  }
}

TerminalRun::~TerminalRun() {
  // The test matters: kill with -1 would signal every process the user may signal.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  for (const int fd : {master_, input_, errors_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void TerminalRun::ReadAvailable(int milliseconds) {
  // A terminal that the program has left is not polled again.
  pollfd wanted[2] = {{hungUp_ ? -1 : master_, POLLIN, 0}, {errors_fd_, POLLIN, 0}};
  // A timeout and a failed poll both just return; the callers loop and decide when to stop.
  if (poll(wanted, 2, milliseconds) <= 0) return;
  char chunk[4096];
  if ((wanted[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t got = read(master_, chunk, sizeof chunk);
    if (got > 0) {
      shown_.append(chunk, static_cast<std::size_t>(got));
    } else {
      // On Linux, reading the master fails once the slave side is closed, which is the normal end
      // here.
      hungUp_ = true;
    }
  }
  if (errors_fd_ >= 0 && (wanted[1].revents & (POLLIN | POLLHUP)) != 0) {
    const ssize_t got = read(errors_fd_, chunk, sizeof chunk);
    if (got > 0) {
      errors_.append(chunk, static_cast<std::size_t>(got));
    } else {
      close(errors_fd_);
      errors_fd_ = -1;
    }
  }
}

bool TerminalRun::WaitFor(std::string_view text) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    // Searching starts behind the previous match, so repeated prompts are matched one by one: in
    // "ab ab", the first wait for "ab" moves the mark to 2, the second finds it at 3 and moves it
    // to 5.
    const auto at = shown_.find(text, waitedUpTo_);
    if (at != std::string::npos) {
      waitedUpTo_ = at + text.size();
      return true;
    }
    // Checked after the search, so text that arrived just before a hang-up is still found.
    if (Clock::now() > deadline || hungUp_) return false;
    ReadAvailable(50);
  }
}

void TerminalRun::Type(std::string_view keys) { WriteAll(master_, keys); }

void TerminalRun::Feed(std::string_view bytes) { WriteAll(input_, bytes); }

void TerminalRun::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

int TerminalRun::Wait() {
  const auto deadline = Clock::now() + kPatience;
  int status = 0;
  while (waitpid(child_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(child_, SIGKILL);
      waitpid(child_, &status, 0);
      child_ = -1;
      return -1;
    }
    // Without reading here, a program blocked on a full terminal buffer could never end.
    ReadAvailable(20);
  }
  // The process is reaped and its number may be reused, so the destructor must not signal it.
  child_ = -1;
  // What the program wrote just before it ended.
  while (!hungUp_ || errors_fd_ >= 0) ReadAvailable(100);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace briskout::testing
