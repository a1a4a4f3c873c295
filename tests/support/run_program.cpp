/*
 * Forks a child with a pipe on each standard stream, then runs one poll loop that feeds the input
 * and collects both outputs until both output pipes reach their end or the deadline passes, and
 * finally reaps the child. A descriptor of -1 means closed throughout: CloseFd sets it, the loop
 * tests it, and poll skips negative entries. Independently of this, ScratchDirectory gives a test
 * a temporary tree to fill, read back and have deleted.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace briskout::testing {

namespace {

[[noreturn]] void Throw(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int fds[2];
  if (pipe(fds) != 0) Throw("pipe");
  // Only the duplicates made in the child outlive the exec.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // If the program inherited the write end of its own input pipe, it would never see end of file
  // there.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return Pipe{fds[0], fds[1]};
}

// Resetting the caller's variable makes a second call harmless, so the closes after the loop need
// not know which pipes the loop has already closed.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child: the pipes become fds 0 to 2, the directory is entered and
// the program started. Only async-signal-safe calls from here on.
[[noreturn]] void StartChild(const Pipe& in, const Pipe& out, const Pipe& err,
                             const std::filesystem::path& directory, char* const* argv) {
  // Setup failures end as status 126 and a failed exec as 127. _exit leaves the parent's copied
  // stdio buffers unflushed and its exit handlers uncalled.
  if (dup2(in.read, 0) < 0 || dup2(out.write, 1) < 0 || dup2(err.write, 2) < 0) _exit(126);
  if (chdir(directory.c_str()) != 0) _exit(126);
  // The parent ignores SIGPIPE; the program gets the ordinary disposition.
  signal(SIGPIPE, SIG_DFL);
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

ProgramResult RunProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::string& input, const std::filesystem::path& workingDirectory,
                         int timeoutSeconds) {
  // A program that ends without reading all of its input must not take the
  // test down with it.
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> words{executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into words, which must not change from here on. The array is built before
  // the fork because allocating is not async-signal-safe.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Pipe in = MakePipe(), out = MakePipe(), err = MakePipe();
  const pid_t child = fork();
  if (child < 0) Throw("fork");
  if (child == 0) StartChild(in, out, err, workingDirectory, argv.data());
  // While the parent still held the write ends of the output pipes, reading them would never
  // report end of file and the loop would last until the deadline.
  CloseFd(in.read);
  CloseFd(out.write);
  CloseFd(err.write);
  // With nothing to send, the program gets end of file at once and the write branch of the loop
  // never runs.
  if (input.empty()) CloseFd(in.write);
  // POLLOUT promises only some room. A blocking write of a larger rest could stall here while the
  // program itself waits for its output to be read.
  if (in.write >= 0) fcntl(in.write, F_SETFL, O_NONBLOCK);

  ProgramResult result;
  std::size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Input is fed and output drained together, so that neither side can
  // block the other on a full pipe.
  while (out.read >= 0 || err.read >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than 1 ms left already counts as
    // expired. Output collected so far stays in the result.
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    pollfd fds[3] = {{in.write, POLLOUT, 0}, {out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      Throw("poll");
    }
    if (in.write >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t put = write(in.write, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // Counting the input as fully written makes the next line close the pipe. This relies on
      // SIGPIPE being ignored, so that write returns an error instead of ending the test.
      if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();  // reader gone
      // A partial write leaves the pipe open: if 65,536 of 100,000 bytes are taken, the next round
      // offers the remaining 34,464.
      if (written == input.size()) CloseFd(in.write);
    }
    const std::pair<int*, std::string*> sinks[2] = {{&out.read, &result.output},
                                                    {&err.read, &result.errors}};
    for (int i = 0; i < 2; ++i) {
      // Entry 0 of fds is the input, hence i + 1. A hang-up still leads to a read, because bytes
      // may remain in the pipe; only a read of 0 or a real error closes it.
      if (*sinks[i].first < 0 || (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[4096];
      const ssize_t got = read(*sinks[i].first, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i].second->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        CloseFd(*sinks[i].first);
      }
    }
  }
  CloseFd(in.write);
  CloseFd(out.read);
  CloseFd(err.read);

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) Throw("waitpid");
  }
  // A child ended by a signal, including the kill at the deadline, keeps the initial -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

ScratchDirectory::ScratchDirectory() {
  // mkdtemp replaces the six X characters in place, so the string must be writable and afterwards
  // holds the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "briskout-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Throw("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The overload taking an error code reports failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::Put(const std::filesystem::path& relative, const std::string& bytes) const {
  const std::filesystem::path full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream file(full, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + full.string());
}

std::map<std::string, std::string> ScratchDirectory::Files() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
    // Directories are passed over, so an empty one leaves no trace in the map.
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(path_).generic_string()] =
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return files;
}

}  // namespace briskout::testing
