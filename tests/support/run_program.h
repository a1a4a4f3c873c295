// Runs a program as a child process for end-to-end tests: the argument
// list, standard input from a string, the working directory chosen, and
// standard output and standard error captured.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace briskout::testing {

struct ProgramResult {
  int exitCode = -1;  // -1 when the program did not exit normally
  bool timedOut = false;
  std::string output;  // standard output, byte for byte
  std::string errors;  // standard error
};

// Starts `executable` with `arguments` in `workingDirectory`, writes `input`
// to its standard input and closes it, and waits for the program to end. A
// program still running after `timeoutSeconds` is killed.
ProgramResult RunProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::string& input, const std::filesystem::path& workingDirectory,
                         int timeoutSeconds = 20);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes a file below the directory, making the directories on its way.
  void Put(const std::filesystem::path& relative, const std::string& bytes) const;
  // Every regular file below the directory, by its path relative to it
  // (components joined with "/"), with its bytes.
  std::map<std::string, std::string> Files() const;

 private:
  std::filesystem::path path_;
};

}  // namespace briskout::testing
