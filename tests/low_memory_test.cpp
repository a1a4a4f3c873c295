// The real program under tight address-space limits (ulimit -v): from the
// lowest limit at which it starts at all, every run ends normally, either
// with its ordinary output or with the work area refused.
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

const std::string kBanner = "BRISKOUT 1.0  QXF archive extractor\r\n\r\n";
const std::string kRefused = "DATA.QXF: Unable to allocate work area\r\n";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

LimitedRun RunLimited(const fs::path& directory, const std::vector<std::string>& arguments,
                      rlim_t limit) {
  return testing::RunLimited(BRISKOUT_EXECUTABLE, directory, arguments, limit);
}

bool Started(const LimitedRun& run) { return run.output.rfind(kBanner, 0) == 0; }

TEST(LowMemory, EveryRunEndsWithItsOutputOrTheWorkAreaRefused) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under a tight address-space limit";
  ScratchDirectory directory;
  // The longest comment, more than the program's own reserve holds.
  const std::string comment(65'535, 'c');
  writer::Archive archive(comment, {writer::Member("A.TXT", "alpha\r\n")});
  directory.Put("DATA.QXF", writer::WriteArchive(archive));
  fs::create_directory(directory.Path() / "OUT");

  struct Command {
    std::vector<std::string> arguments;
    std::string output;   // after the banner, with memory enough
    std::string refused;  // after the banner, with the work area refused
  };
  const std::vector<Command> commands = {
      {{"DATA", "/T", "OUT"},
       "Decompressing DATA.QXF\r\n",
       "Decompressing DATA.QXF\r\n" + kRefused},
      {{"DATA", "/V"},
       comment + "\r\nA.TXT              7  05-17-1992  13:45:08\r\n 1 files found in "
                 "DATA.QXF\r\n",
       kRefused},
  };

  // The lowest limit at which the program starts, found by halving.
  rlim_t low = 1 << 20, high = 256 << 20;
  ASSERT_TRUE(Started(RunLimited(directory.Path(), commands[0].arguments, high)));
  while (high - low > 4096) {
    const rlim_t middle = low + (high - low) / 2;
    (Started(RunLimited(directory.Path(), commands[0].arguments, middle)) ? high : low) = middle;
  }

  int refusals = 0;
  for (const Command& command : commands) {
    for (rlim_t limit = high - (64 << 10); limit < high + (512 << 10); limit += 4096) {
      SCOPED_TRACE(command.arguments[1] + " under a limit of " + std::to_string(limit));
      const LimitedRun run = RunLimited(directory.Path(), command.arguments, limit);
      ASSERT_FALSE(run.signalled) << run.output;
      if (!Started(run)) {
        EXPECT_EQ(run.exitCode, 127) << run.output;  // the loader could not map the program
        continue;
      }
      EXPECT_EQ(run.exitCode, 0);
      const std::string after = run.output.substr(kBanner.size());
      EXPECT_TRUE(after == command.output || after == command.refused) << after;
      refusals += after == command.refused;
    }
  }
  EXPECT_GT(refusals, 0) << "no limit refused the work area";
}

}  // namespace
}  // namespace briskout::testing
