/*
 * Forks a child that redirects its standard streams, enters the directory, limits its own address
 * space and then executes the program; the parent waits and reads the two output files back.
 */
#include "tests/support/limited_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace briskout::testing {

namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

LimitedRun RunLimited(const std::string& executable, const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments, rlim_t limit) {
  const std::filesystem::path outputPath = directory / "output";
  const std::filesystem::path errorsPath = directory / "errors";
  std::vector<std::string> words{executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of words, which must not change from here until the
  // exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    // Equal soft and hard limits keep an unprivileged program from raising its own.
    const rlimit tight{limit, limit};
    if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(directory.c_str()) != 0 || setrlimit(RLIMIT_AS, &tight) != 0) {
      _exit(126);
    }
    // The limit survives the exec. A relative executable path is resolved after the chdir, so from
    // the new directory.
    execv(argv[0], argv.data());
    _exit(127);
  }
  LimitedRun run;
  int status = 0;
  // A failed fork or wait leaves exitCode at -1 with signalled false.
  if (child < 0 || waitpid(child, &status, 0) != child) return run;
  run.signalled = WIFSIGNALED(status);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.output = Slurp(outputPath);
  run.errors = Slurp(errorsPath);
  return run;
}

}  // namespace briskout::testing
