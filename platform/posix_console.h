// The console on a POSIX host: unbuffered reads and writes on one descriptor,
// so that no byte beyond what was asked for is taken from standard input.
#pragma once

#include <string>
#include <string_view>

namespace briskout::platform {

// Writes all of `bytes` to `fd`; errors end the write and are ignored.
void WriteToConsole(int fd, std::string_view bytes);

// One line from `fd`, read byte by byte up to and including its LF, without
// the LF or a CR right before it. Only the first kMaxLineChars characters are
// kept. At the end of input: the line read so far.
std::string ReadLineFrom(int fd);

// Waits for one key on `fd` without echo and without Enter, and discards it
// together with the rest of its escape sequence. A descriptor that is not a
// terminal gives up one byte.
void ReadKeyFrom(int fd);

}  // namespace briskout::platform
