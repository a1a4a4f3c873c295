// qxfpack: writes a .QXF archive from files on disk, for trying the
// extractor and for making sample archives. A development tool; it is not
// installed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack_files.h"
#include "writer/archive_writer.h"

namespace {

constexpr std::string_view kUsage =
    "usage: qxfpack [-c COMMENTFILE] ARCHIVE [-s | -z] FILE...\n"
    "\n"
    "Writes ARCHIVE (the name is taken as given) with one member per FILE, in\n"
    "the order given. A member is stored under the file's base name in upper\n"
    "case, which must be a DOS 8.3 name, with the file's last-write time in\n"
    "local time (clamped to 1980-2107).\n"
    "\n"
    "  -c COMMENTFILE  the archive comment: the file's bytes as they stand\n"
    "  -s              store the files that follow unchanged\n"
    "  -z              code the files that follow as LZW (the default)\n"
    "  --              everything after it is a FILE\n";

// An empty archive name means that no operand has been taken yet. Each file carries its own
// method, because -s and -z can change between files.
struct Options {
  std::string archive;
  std::string commentFile;
  std::vector<briskout::tools::InputFile> files;
};

// Status 1 means that the work failed, 2 that the command line was wrong.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qxfpack: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message) {
  // A string_view promises no terminating zero, so the length is passed, as the int that %.*s
  // requires.
  std::fprintf(stderr, "qxfpack: %s\n%.*s", message.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  return 2;
}

// Options and operands in any order; -s and -z apply to the files after them.
bool ParseArguments(int argc, char** argv, Options& options, std::string& problem) {
  // The setting in force is copied into each file as it is met: "OUT.QXF A -s B -z C" stores B
  // unchanged and codes A and C.
  bool stored = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" is an operand, and after "--" so is a name that begins with a dash.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "-s") {
        stored = true;
      } else if (argument == "-z") {
        stored = false;
      } else if (argument == "-c") {
        if (i + 1 == argc) {
          problem = "-c needs the name of a comment file";
          return false;
        }
        // Takes the next argument whatever it looks like, and steps past it so that the loop does
        // not see it again. A later -c replaces an earlier one.
        options.commentFile = argv[++i];
      } else {
        problem = "unknown option " + argument;
        return false;
      }
    } else if (options.archive.empty()) {
      options.archive = argument;
    } else {
      options.files.push_back({argument, stored});
    }
  }
  if (options.archive.empty()) {
    problem = "no archive named";
    return false;
  }
  if (options.files.empty()) {
    problem = "no files to pack";
    return false;
  }
  return true;
}

bool ReadComment(const std::string& path, std::string& comment) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  comment = std::move(bytes).str();
  return !in.bad();
}

// write may accept fewer bytes than asked, so the loop goes on from where the last call stopped. A
// call interrupted by a signal is repeated; a result of 0 counts as failure, since retrying it
// might never end.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Writes the archive beside its final name and renames it into place, so
// that a failed run leaves an older archive of that name as it was.
std::string WriteArchiveFile(const std::string& path, const std::string& bytes) {
  // mkstemp fills in the X's in place, so this string then names the real file. Keeping it in the
  // target's directory lets rename replace the old archive in one step, which does not work across
  // file systems.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  const bool written = WriteAll(fd, bytes);
  // Saved at once, because the calls below may change errno.
  const int writeError = errno;
  // mkstemp makes the file private; an archive is an ordinary file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // close comes first in the test so that it runs after a failed write too. Its own failure also
  // counts, as some write errors show up only there.
  if (close(fd) != 0 || !written) {
    unlink(temporary.c_str());
    return std::strerror(written ? errno : writeError);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    // Kept before unlink, which may set errno itself.
    const int renameError = errno;
    unlink(temporary.c_str());
    return std::strerror(renameError);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for before parsing, so it is printed even if the other arguments are wrong.
  // Names after "--" are not searched.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "-h" || argument == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
  }

  Options options;
  if (std::string problem; !ParseArguments(argc, argv, options, problem)) {
    return UsageError(problem);
  }

  std::string comment;
  // Without -c the comment stays empty and the archive records a length of 0.
  if (!options.commentFile.empty() && !ReadComment(options.commentFile, comment)) {
    return Fail(options.commentFile + ": cannot be read");
  }

  briskout::tools::PackResult packed =
      briskout::tools::PackFiles(options.files, std::move(comment));
  if (!packed.error.empty()) return Fail(packed.error);

  // The whole archive is built in memory, so its size can be checked before the disk is touched.
  const std::string bytes = briskout::writer::WriteArchive(packed.archive);
  // Every offset in the chain is 32 bits wide.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Fail("the archive would be larger than 4 GiB, more than its offsets can address");
  }
  if (std::string problem = WriteArchiveFile(options.archive, bytes); !problem.empty()) {
    return Fail(options.archive + ": " + problem);
  }
  return 0;
}
