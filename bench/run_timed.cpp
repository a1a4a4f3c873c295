// Runs one command and prints its wall time in seconds, its peak resident
// set in KiB, the processor time it used (user and system) and its user
// time alone, in seconds: "SECONDS KIB CPU-SECONDS USER-SECONDS". No shell sits between, so no
// figure includes one. Standard input and output can be redirected, and the command started in
// another directory. Usage: run_timed [-C DIRECTORY] [-i INPUT] [-o OUTPUT] COMMAND [ARGUMENT...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool Redirect(const char* path, int flags, int target) {
  if (path == nullptr) return true;
  const int fd = open(path, flags, 0666);
  if (fd < 0) return false;
  const bool ok = dup2(fd, target) >= 0;
  close(fd);
  return ok;
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  const char* directory = nullptr;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-' && argv[first][2] == '\0') {
    if (argv[first][1] == 'i') {
      input = argv[first + 1];
    } else if (argv[first][1] == 'o') {
      output = argv[first + 1];
    } else if (argv[first][1] == 'C') {
      directory = argv[first + 1];
    } else {
      break;
    }
    first += 2;
  }
  if (first >= argc) {
    std::fprintf(stderr,
                 "usage: run_timed [-C DIRECTORY] [-i INPUT] [-o OUTPUT] COMMAND [ARGUMENT...]\n");
    return 2;
  }

  const double start = Now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("run_timed: fork");
    return 2;
  }
  if (child == 0) {
    if (!Redirect(input, O_RDONLY, 0) || !Redirect(output, O_WRONLY | O_CREAT | O_TRUNC, 1)) {
      std::perror("run_timed: redirect");
      _exit(127);
    }
    if (directory != nullptr && chdir(directory) != 0) {
      std::perror("run_timed: chdir");
      _exit(127);
    }
    execvp(argv[first], argv + first);
    std::perror("run_timed: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("run_timed: wait");
    return 2;
  }
  const double seconds = Now() - start;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  const double user = static_cast<double>(usage.ru_utime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
  std::printf("%.6f %ld %.6f %.6f\n", seconds, usage.ru_maxrss, cpu, user);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run_timed: %s did not end with 0\n", argv[first]);
    return 1;
  }
  return 0;
}
