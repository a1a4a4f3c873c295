// qxf under tight address-space limits (ulimit -v), in steps from the
// lowest limit at which it starts at all: every command ends with its
// ordinary result or with "qxf: out of memory" and exit status 2, never by
// a signal, and a file that extract -f replaces is the old one or the new
// one, never cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/limited_run.h"
#include "tests/support/run_program.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

LimitedRun RunLimited(const fs::path& directory, const std::vector<std::string>& arguments,
                      rlim_t limit) {
  return testing::RunLimited(QXF_EXECUTABLE, directory, arguments, limit);
}

// A run that started: the loader mapped the program and its libraries
// (else exit 127, which qxf itself never gives).
bool Started(const LimitedRun& run) { return run.exitCode != 127; }

const std::string kOutOfMemory = "qxf: out of memory\n";

TEST(QxfLowMemory, EveryCommandEndsWithItsResultOrOutOfMemory) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under a tight address-space limit";
  ScratchDirectory directory;
  // Text, for -a; a large LZW member, for -j; the longest comment.
  std::string text;
  for (int i = 0; text.size() < 3'000'000; ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::string comment(65'535, 'c');
  directory.Put("DATA.QXF",
                writer::WriteArchive(writer::Archive(
                    comment, {writer::Member("A.TXT", "alpha\r\n"),
                              writer::Member("BIG.TXT", text, writer::DosDate(1990, 1, 1),
                                             writer::DosTime(1, 2, 4), writer::kLzwMethodByte)})));
  const std::string old = "the old file, which must never be cut short";

  struct Command {
    std::vector<std::string> arguments;
    bool replacesBig = false;  // extracts BIG.TXT over an old file
  };
  const std::vector<Command> commands = {
      {{"list", "DATA.QXF"}},
      {{"list", "-l", "DATA.QXF"}},
      {{"list", "--json", "DATA.QXF"}},
      {{"test", "-j", "4", "DATA.QXF"}},
      {{"test", "--salvage", "--json", "DATA.QXF"}},
      {{"cat", "-a", "DATA.QXF", "BIG.TXT", "A.TXT"}},
      {{"extract", "-f", "-a", "-j", "4", "-C", "out", "DATA.QXF"}, true},
  };

  for (const Command& command : commands) {
    const std::string name = command.arguments[0] + " " + command.arguments[1];
    // What each command gives with memory enough.
    fs::remove_all(directory.Path() / "out");
    directory.Put("out/BIG.TXT", old);
    const LimitedRun full = RunLimited(directory.Path(), command.arguments, RLIM_INFINITY);
    ASSERT_EQ(full.exitCode, 0) << name << ": " << full.errors;
    const std::string extracted =
        command.replacesBig ? Slurp(directory.Path() / "out" / "BIG.TXT") : "";

    // The lowest limit at which qxf starts, found by halving.
    rlim_t low = 1 << 20, high = 512 << 20;
    ASSERT_TRUE(Started(RunLimited(directory.Path(), command.arguments, high)));
    while (high - low > 4096) {
      const rlim_t middle = low + (high - low) / 2;
      (Started(RunLimited(directory.Path(), command.arguments, middle)) ? high : low) = middle;
    }
    int outOfMemory = 0;
    int done = 0;
    for (rlim_t limit = high; done < 3 && limit < high + (256 << 20); limit += 256 << 10) {
      SCOPED_TRACE(name + " under a limit of " + std::to_string(limit));
      directory.Put("out/BIG.TXT", old);
      const LimitedRun run = RunLimited(directory.Path(), command.arguments, limit);
      ASSERT_FALSE(run.signalled) << run.errors;
      if (!Started(run)) continue;
      if (run.exitCode == 0) {
        EXPECT_EQ(run.output, full.output);
        ++done;
      } else {
        ++outOfMemory;
        EXPECT_EQ(run.exitCode, 2) << run.errors;
        EXPECT_TRUE(run.errors.ends_with(kOutOfMemory)) << run.errors;
      }
      if (command.replacesBig) {
        const std::string now = Slurp(directory.Path() / "out" / "BIG.TXT");
        EXPECT_TRUE(now == old || now == extracted) << now.size() << " bytes";
      }
    }
    EXPECT_GT(outOfMemory, 0) << name << ": no limit ran out of memory";
    EXPECT_EQ(done, 3) << name << ": no limit was enough";
  }
}

}  // namespace
}  // namespace briskout::testing
