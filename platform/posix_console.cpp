// Console input and output over raw descriptors. Reads go through read(2) a
// byte at a time, so that the rest of standard input stays for whoever reads
// it next.
#include "platform/posix_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

// Consumes the bytes that follow an ESC as part of the same key.
void DrainSequence(int fd) {
  for (int i = 0; i < kMaxSequenceBytes; ++i) {
    pollfd pending{fd, POLLIN, 0};
    if (poll(&pending, 1, kSequenceGapMs) <= 0 || (pending.revents & POLLIN) == 0) return;
    char byte;
    if (!ReadByte(fd, byte)) return;
  }
}

// Reads one key from a terminal that is already in non-canonical mode.
void ReadTerminalKey(int fd) {
  char first;
  if (ReadByte(fd, first) && first == kEscape) DrainSequence(fd);
}

// A descriptor that is no terminal has no keys: one byte stands for one.
void DiscardByte(int fd) {
  char byte;
  ReadByte(fd, byte);
}

// Sets the terminal up for this one key: no line editing, no echo, one
// byte is enough.
bool EnterKeyMode(int fd, const termios& saved) {
  termios keyMode = saved;
  keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  return RetryOnSignal([&] { return tcsetattr(fd, TCSANOW, &keyMode); }) == 0;
}

}  // namespace

void WriteToConsole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = RetryOnSignal([&] { return write(fd, bytes.data(), bytes.size()); });
    if (written <= 0) return;  // console errors are ignored
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string ReadLineFrom(int fd) {
  std::string line;
  bool endsInKeptCr = false;  // the last byte read was a CR that went into the line
  char byte;
  for (;;) {
    if (!ReadByte(fd, byte)) return line;  // end of input: the line so far
    if (byte == '\n') break;
    endsInKeptCr = false;
    if (line.size() < kMaxLineChars) {  // the rest of a long line is dropped
      line.push_back(byte);
      endsInKeptCr = byte == '\r';
    }
  }
  if (endsInKeptCr) line.pop_back();  // CR LF ends a line as LF alone does
  return line;
}

void ReadKeyFrom(int fd) {
  termios saved{};
  if (isatty(fd) == 0 || tcgetattr(fd, &saved) != 0 || !EnterKeyMode(fd, saved)) {
    DiscardByte(fd);
    return;
  }
  ReadTerminalKey(fd);
  // Back to the mode the terminal had, at once: the next read may be a line.
  RetryOnSignal([&] { return tcsetattr(fd, TCSANOW, &saved); });
}

}  // namespace briskout::platform
