// Console input and output over raw descriptors. Reads go through read(2) a
// byte at a time, so that the rest of standard input stays for whoever reads
// it next.
#include "platform/posix_console.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/dos.h"
#include "platform/retry_on_signal.h"

namespace briskout::platform {

namespace {

constexpr char kEscape = '\x1B';

// The bytes of one key's escape sequence arrive together; a byte that has
// not come within this time belongs to the next key.
constexpr int kSequenceGapMs = 30;
// More than any key's sequence holds, so a key held down cannot keep the
// drain going for ever.
constexpr int kMaxSequenceBytes = 16;

// One byte from `fd`; false at the end of input. A read error ends the input
// as well: there is nothing else that a console read could report.
bool ReadByte(int fd, char& byte) {
  return RetryOnSignal([&] { return read(fd, &byte, 1); }) == 1;
}

// Consumes up to `count` bytes that follow at once as part of the same key.
void DrainSequence(int fd, int count) {
  for (int i = 0; i < count; ++i) {
    pollfd pending{fd, POLLIN, 0};
    if (poll(&pending, 1, kSequenceGapMs) <= 0 || (pending.revents & POLLIN) == 0) return;
    char byte;
    if (!ReadByte(fd, byte)) return;
  }
}

// The bytes that follow the first byte of a UTF-8 character: a key such as
// é sends two, and is still one key.
int Utf8FollowingBytes(char first) {
  const auto byte = static_cast<unsigned char>(first);
  if (byte >= 0xC2 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF4) return 3;
  return 0;
}

// Reads one key from a terminal that is already in non-canonical mode.
void ReadTerminalKey(int fd) {
  char first;
  if (!ReadByte(fd, first)) return;
  DrainSequence(fd, first == kEscape ? kMaxSequenceBytes : Utf8FollowingBytes(first));
}

// A descriptor that is no terminal has no keys: one byte stands for one,
// except that a 0 byte leads an extended key (a function or cursor key) and
// the scan code after it belongs to the same key.
void DiscardByte(int fd) {
  char byte;
  if (ReadByte(fd, byte) && byte == '\0') ReadByte(fd, byte);
}

// The terminal as the key wait found it and as the wait sets it: no line
// editing, no echo, one byte is enough. The signal handlers read it.
struct KeyWait {
  int fd = -1;
  termios saved{};
  termios keyMode{};
};
KeyWait keyWait;
volatile sig_atomic_t waiting = 0;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr std::size_t kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls below, up to the end of the handlers.
void GiveModeBack() {
  if (waiting != 0) tcsetattr(keyWait.fd, TCSANOW, &keyWait.saved);
}

// The terminal gets its mode back, then the signal does what it would have
// done: it is sent again with its default action, and arrives as soon as
// the handler returns.
extern "C" void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  GiveModeBack();
  SetDisposition(signal, SIG_DFL);
  raise(signal);
  errno = savedErrno;
}

// Stopped, the terminal belongs to the shell again; continued, the wait
// goes on in key mode.
extern "C" void OnStop(int) {
  const int savedErrno = errno;
  GiveModeBack();
  SetDisposition(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the program stops here
  SetDisposition(SIGTSTP, OnStop);
  if (waiting != 0) tcsetattr(keyWait.fd, TCSANOW, &keyWait.keyMode);
  errno = savedErrno;
}

// The dispositions in force before the wait, given back after it. A signal
// that was ignored stays ignored.
struct SavedActions {
  struct sigaction actions[kHandledCount];
};

void InstallHandlers(SavedActions& saved) {
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    const int signal = kHandledSignals[i];
    struct sigaction action {};
    action.sa_handler = signal == SIGTSTP ? OnStop : OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kHandledSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, &saved.actions[i]);
    if (saved.actions[i].sa_handler == SIG_IGN) sigaction(signal, &saved.actions[i], nullptr);
  }
}

void RemoveHandlers(const SavedActions& saved) {
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    sigaction(kHandledSignals[i], &saved.actions[i], nullptr);
  }
}

bool SetMode(int fd, const termios& mode) {
  return RetryOnSignal([&] { return tcsetattr(fd, TCSANOW, &mode); }) == 0;
}

}  // namespace

bool WriteToConsole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = RetryOnSignal([&] { return write(fd, bytes.data(), bytes.size()); });
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string ReadLineFrom(int fd, bool* endedByLf) {
  std::string line;
  bool endsInKeptCr = false;  // the last byte read was a CR that went into the line
  char byte;
  if (endedByLf != nullptr) *endedByLf = false;
  for (;;) {
    if (!ReadByte(fd, byte)) return line;  // end of input: the line so far
    if (byte == '\n') break;
    endsInKeptCr = false;
    if (line.size() < kMaxLineChars) {  // the rest of a long line is dropped
      line.push_back(byte);
      endsInKeptCr = byte == '\r';
    }
  }
  if (endedByLf != nullptr) *endedByLf = true;
  if (endsInKeptCr) line.pop_back();  // CR LF ends a line as LF alone does
  return line;
}

bool TerminalShowsLineEnd(int in, int out) {
  struct stat input {
  }, output{};
  termios mode{};
  if (isatty(in) == 0 || isatty(out) == 0 || fstat(in, &input) != 0 || fstat(out, &output) != 0 ||
      input.st_rdev != output.st_rdev || tcgetattr(in, &mode) != 0) {
    return false;
  }
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & (ECHO | ECHONL)) != 0;
}

void ReadKeyFrom(int fd) {
  termios saved{};
  if (isatty(fd) == 0 || tcgetattr(fd, &saved) != 0) {
    DiscardByte(fd);
    return;
  }
  termios keyMode = saved;
  keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  keyWait = KeyWait{fd, saved, keyMode};
  // The handlers are in place before the mode changes and stay until it is
  // back, so that no signal can leave the terminal in key mode.
  SavedActions actions;
  InstallHandlers(actions);
  waiting = 1;
  if (SetMode(fd, keyMode)) {
    ReadTerminalKey(fd);
  } else {
    DiscardByte(fd);
  }
  // Back to the mode the terminal had, at once: the next read may be a line.
  SetMode(fd, saved);
  waiting = 0;
  RemoveHandlers(actions);
}

}  // namespace briskout::platform
