// UNPACKALL and UNPACKNEWER over the real POSIX platform, in a scratch
// directory whose target already holds what a Linux host may put there:
// symlinks to a file and a directory outside it, a dangling symlink and a
// lower-case one, FIFOs in the target and in a directory below it, a
// read-only file and a set-user-ID file. After every input: the run has ended (a
// FIFO opened for writing or reading would hang it, which libFuzzer's
// -timeout reports), nothing outside the target has changed, every link
// and FIFO is still what it was, no file in the target holds a set-ID bit
// or lies outside a plain name, and no descriptor is left open.
//
// Input: byte 0 the call (0 UNPACKALL, 1 UNPACKNEWER missing-or-newer,
// 2 existing-and-newer, modulo 3), byte 1 the file specification (an index
// into kSpecs), the rest the archive.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "archive/library.h"
#include "fuzz/fuzz_checks.h"
#include "platform/posix_dos.h"

namespace {

namespace fs = std::filesystem;
using briskout::fuzz::Require;

// Behind the scratch directory's own path.
const char* const kSpecs[] = {"OUT\\*.*",   "out\\m.txt",  "OUT\\*.TXT", "OUT\\F*",
                              "OUT\\L.TXT", "OUT\\D\\*.*", "OUT\\S.TXT", "OUT\\N.TXT"};
constexpr std::size_t kSpecCount = sizeof kSpecs / sizeof kSpecs[0];

const std::string kVictim = "outside the target\n";

constexpr const char* kScratchPrefix = "briskout-real-";

// libFuzzer ends without running exit handlers, so each run's scratch
// directory is named for its process, and the next run removes those of
// processes that are gone.
void RemoveStaleScratch() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kScratchPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + std::strlen(kScratchPrefix), nullptr, 10);
    struct stat info {};
    if (pid <= 0 || lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != getuid()) {
      continue;
    }
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry, ignored);
  }
}

// The scratch directory, made once for the whole run; the current
// directory stays libFuzzer's, whose corpus paths may be relative.
const fs::path& Scratch() {
  static const fs::path scratch = [] {
    RemoveStaleScratch();
    const fs::path path =
        fs::absolute(fs::temp_directory_path() / (kScratchPrefix + std::to_string(getpid())));
    if (mkdir(path.c_str(), 0700) != 0) std::abort();
    return path;
  }();
  return scratch;
}

fs::path At(const char* relative) { return Scratch() / relative; }

// The same place as a DOS path: "\" between the components.
std::string DosPath(const std::string& relative) {
  std::string dos = (Scratch() / relative).string();
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

void Put(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

// The target OUT and its surroundings, made afresh for every input.
void Seed(const std::string& archive) {
  std::error_code ignored;
  for (const char* top : {"OUT", "outside", "ARC"}) fs::remove_all(At(top), ignored);
  fs::create_directories(At("outside/dir"));
  fs::create_directories(At("OUT/D"));
  fs::create_directories(At("ARC"));
  Put(At("outside/victim"), kVictim);
  Put(At("ARC/DATA.QXF"), archive);
  fs::create_symlink("../outside/victim", At("OUT/L.TXT"));
  fs::create_symlink("../outside/victim", At("OUT/m.txt"));
  fs::create_symlink("../outside/new", At("OUT/N.TXT"));
  fs::create_symlink("../outside/dir", At("OUT/DIR.TXT"));
  mkfifo(At("OUT/F.TXT").c_str(), 0600);
  mkfifo(At("OUT/D/FIFO").c_str(), 0600);
  Put(At("OUT/R.TXT"), "read-only", 0444);
  Put(At("OUT/S.TXT"), "set-user-ID", 04755);
}

// What a path is, by lstat: a link's target, a FIFO, or the mode of the rest.
std::string Kind(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(info.st_mode)) return "fifo";
  return "mode " + std::to_string(info.st_mode);
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count;
}

void Check() {
  // Outside the target nothing changed and nothing was added.
  Require(Contents(At("outside/victim")) == kVictim, "the file outside was written through a link");
  Require(Kind(At("outside/victim")) == "mode " + std::to_string(S_IFREG | 0644),
          "the file outside changed its mode");
  Require(Kind(At("outside/new")) == "missing", "a dangling link made a file outside");
  Require(fs::is_empty(At("outside/dir")), "a file went into the directory outside");
  // The links and FIFOs in the target are still what they were.
  const std::map<std::string, std::string> kept = {
      {"OUT/L.TXT", "link to ../outside/victim"},
      {"OUT/m.txt", "link to ../outside/victim"},
      {"OUT/N.TXT", "link to ../outside/new"},
      {"OUT/DIR.TXT", "link to ../outside/dir"},
      {"OUT/F.TXT", "fifo"},
      {"OUT/D/FIFO", "fifo"},
  };
  for (const auto& [path, kind] : kept) {
    Require(Kind(At(path.c_str())) == kind, "a link or FIFO was replaced");
  }
  Require(Contents(At("OUT/R.TXT")) == "read-only", "a read-only file was written");
  for (const auto& entry : fs::recursive_directory_iterator(At("OUT"))) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    Require((info.st_mode & (S_ISUID | S_ISGID)) == 0 || entry.path() == At("OUT/S.TXT"),
            "a created file holds a set-ID bit");
  }
  // The set-user-ID file either kept its own bytes or lost its bit.
  struct stat setId {};
  lstat(At("OUT/S.TXT").c_str(), &setId);
  Require(Contents(At("OUT/S.TXT")) == "set-user-ID" || (setId.st_mode & S_ISUID) == 0,
          "archive bytes in a set-user-ID file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Scratch();
  Seed(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  const int descriptors = OpenDescriptors();
  {
    briskout::platform::PosixDos dos;
    briskout::archive::Library library(dos);
    briskout::archive::StatusCode status = data[0] % 3 == 2 ? 1 : 0;
    const std::string archive = DosPath("ARC/DATA.QXF");
    const std::string spec = DosPath("") + kSpecs[data[1] % kSpecCount];
    if (data[0] % 3 == 0) {
      library.UNPACKALL(archive, spec, status);
    } else {
      library.UNPACKNEWER(archive, spec, status);
    }
    Require(briskout::fuzz::IsTableStatus(status), "a status outside the tables");
  }
  Require(OpenDescriptors() == descriptors, "a descriptor left open");
  Check();
  return 0;
}
