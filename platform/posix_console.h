// The console on a POSIX host: unbuffered reads and writes on one descriptor,
// so that no byte beyond what was asked for is taken from standard input.
#pragma once

#include <string>
#include <string_view>

namespace briskout::platform {

// Writes all of `bytes` to `fd`; an error ends the write. Returns whether
// every byte was written; callers that ignore console errors ignore it.
bool WriteToConsole(int fd, std::string_view bytes);

// One line from `fd`, read byte by byte up to and including its LF, without
// the LF or a CR right before it. Only the first kMaxLineChars characters are
// kept. At the end of input: the line read so far. `endedByLf`, when given,
// says whether an LF ended the line (not the end of input).
std::string ReadLineFrom(int fd, bool* endedByLf = nullptr);

// Whether a line typed on `in` has had its line end shown on `out` already:
// both are the same terminal, which is in line-editing mode and echoes the
// Enter that ends a line.
bool TerminalShowsLineEnd(int in, int out);

// Waits for one key on `fd` without echo and without Enter, and discards it
// together with the rest of its escape sequence or UTF-8 character. A
// descriptor that is not a terminal gives up one byte, or two when the first
// is the 0 that leads an extended key.
//
// While the key is awaited, a signal that ends the program (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) first gives the terminal back the mode it had and then
// ends the program as it would have; SIGTSTP gives the mode back, stops,
// and on SIGCONT the wait goes on in key mode. Signals ignored before stay
// ignored.
void ReadKeyFrom(int fd);

}  // namespace briskout::platform
