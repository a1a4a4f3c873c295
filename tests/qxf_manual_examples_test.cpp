// The displays of qxf's manual outside EXAMPLES: each run on an archive
// that has what it speaks of, and what it shows compared with what the
// program prints, each line broken to fit joined again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/archive_layout.h"
#include "tests/support/manual_examples.h"
#include "tests/support/mount_process.h"
#include "tests/support/qxf_run.h"
#include "tests/support/sample_data.h"
#include "tests/support/terminal_run.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::Member;
using writer::WriteArchive;
const auto Lzw = writer::LzwMember;

const std::string kPage = "docs/man/qxf.1";

// The newlines are dropped and a final one adds no empty line, so "a\nb\n" gives two lines and ""
// gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// GAMES.QXF whose last member, an LZW one of `size` bytes, is cut `cut`
// bytes into its coded data.
std::string CutInLast(std::vector<Member> members, std::size_t cut) {
  const std::string archive = WriteArchive(Archive("", members));
  // Keeps all before the last member's data and the first `cut` bytes of it. `members` must not be
  // empty, as size() - 1 would wrap round.
  return archive.substr(0, DataOffset(archive, members.size() - 1) + cut);
}

enum class Stream { kOutput, kErrors, kBoth };

// One run and the part of a display it must match: setUp fills a fresh directory, the command runs
// there, and lines `line` to `line + lines - 1`, counted from 0, are compared. Four examples share
// the second DIAGNOSTICS display, a line each, because each message needs an archive of its own.
struct Example {
  std::string name;
  std::string section;
  std::size_t display;  // which display of the section
  std::size_t line;     // the first of its lines (joined) that the run shows
  std::size_t lines;    // how many
  std::function<void(const ScratchDirectory&)> setUp;
  std::string command;  // "" for the display's own first line, after "$ "
  Stream shown;
};

TEST(QxfManual, EveryDisplayedMessageIsWhatTheProgramSays) {
  // What is printed is compared exactly, so a size or position that a displayed message names
  // depends on the sizes, seeds and cuts below. Random bytes do not shrink under LZW, so a cut at
  // 30,000 bytes falls well inside SETUP.EXE's data.
  const std::string dryRunGames =
      CutInLast({Member("README.TXT", "Read me\r\n"), Member("GAME.EXE", RandomBytes(20'000, 1)),
                 Member("NOTES.TXT", "notes\r\n"), Lzw("SETUP.EXE", RandomBytes(60'000, 2))},
                30'000);
  const std::string wholeGames = CutInLast(
      {Member("README.TXT", WordText(2'000, 3)), Lzw("GAME.EXE", RandomBytes(50'000, 4))}, 29'000);
  std::vector<Member> twelve = {Member("README.TXT", WordText(3'000, 5)),
                                Lzw("MANUAL.TXT", WordText(204'800, 6))};
  for (unsigned i = 1; i <= 10; ++i) {
    twelve.push_back(Lzw("LEVEL" + std::to_string(i) + ".DAT", WordText(4'000 + i * 500, 6 + i)));
  }
  const std::string salvageGames = WithNoise(WriteArchive(Archive("", twelve)), 1, 12'000, 20);
  const std::string brokenGames =
      WithNoise(WriteArchive(Archive("", {Lzw("README.TXT", WordText(40'000, 21))})), 0, 3'000, 22);

  const std::vector<Example> examples = {
      {"DryRun", "OPTIONS", 0, 0, 4,
       [&](const ScratchDirectory& d) {
         d.Put("GAMES.QXF", dryRunGames);
         // The command's touch puts GAME.EXE back to 1980 while NOTES.TXT keeps the time at which
         // it is written here, so -u meets an old file and a new one.
         d.Put("out/GAME.EXE", "older");
         d.Put("out/NOTES.TXT", "newer");
       },
       "touch -d 1980-01-02 out/GAME.EXE; qxf x --dry-run -u -C out GAMES.QXF", Stream::kOutput},
      {"WholeFiles", "WHOLE FILES", 0, 0, 1,
       [&](const ScratchDirectory& d) {
         d.Put("GAMES.QXF", wholeGames);
         d.Put("GAME.EXE", "mine");
       },
       "qxf x -f GAMES.QXF", Stream::kErrors},
      {"Salvage", "SALVAGE", 0, 1, 2,
       [&](const ScratchDirectory& d) { d.Put("GAMES.QXF", salvageGames); }, "", Stream::kBoth},
      {"NotAnArchive", "DIAGNOSTICS", 1, 0, 1,
       [&](const ScratchDirectory& d) { d.Put("GAMES.QXF", "MZ this is a program\r\n"); },
       "qxf list GAMES.QXF", Stream::kErrors},
      {"BrokenCode", "DIAGNOSTICS", 1, 1, 1,
       [&](const ScratchDirectory& d) { d.Put("GAMES.QXF", brokenGames); }, "qxf x GAMES.QXF",
       Stream::kErrors},
      {"LeadsOut", "DIAGNOSTICS", 1, 2, 1,
       [&](const ScratchDirectory& d) {
         d.Put("GAMES.QXF", WriteArchive(Archive("", {Member("../EVIL.BAT", "echo\r\n")})));
       },
       "qxf x GAMES.QXF", Stream::kErrors},
      {"Exists", "DIAGNOSTICS", 1, 3, 1,
       [&](const ScratchDirectory& d) {
         d.Put("GAMES.QXF", WriteArchive(Archive("", {Member("GAME.EXE", "new")})));
         // Run this way, a file already there gives an error message; on a terminal the same clash
         // gives the question that TheReplaceQuestionIsAsShown waits for.
         d.Put("GAME.EXE", "mine");
       },
       "qxf x GAMES.QXF", Stream::kErrors},
  };
  const std::string qxf = QXF_EXECUTABLE;
  // The command runs in another directory, so the program's path has to be absolute: "/b/qxf"
  // gives "/b", which goes first in PATH so that `qxf` in a display means the program under test.
  const std::string bin = qxf.substr(0, qxf.rfind('/'));
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    const std::vector<Display> displays = ManualDisplays(kPage, example.section);
    // A manual that has lost a display or some of its lines fails here or below instead of being
    // indexed past its end.
    ASSERT_LT(example.display, displays.size());
    const std::vector<std::string> shown = Lines(Unbroken(displays[example.display]));
    ASSERT_LE(example.line + example.lines, shown.size());
    std::string command = example.command;
    if (command.empty()) {
      ASSERT_EQ(shown[0].rfind("$ ", 0), 0u) << shown[0];
      // An example without a command of its own runs the display's, which is why its `line` starts
      // at 1, past the prompt.
      command = shown[0].substr(2);
    }
    std::string expected;
    for (std::size_t i = example.line; i < example.line + example.lines; ++i) {
      expected += shown[i] + "\n";
    }
    ScratchDirectory directory;
    example.setUp(directory);
    // The shell is needed for commands of several parts, such as touch before qxf. The exit status
    // is not checked, only what is printed.
    const ProgramResult result = RunProgram(
        "/bin/sh", {"-c", "PATH=\"" + bin + ":$PATH\"; " + command}, "", directory.Path());
    // For kBoth the errors come before the output, whatever order they were written in.
    const std::string printed = example.shown == Stream::kOutput   ? result.output
                                : example.shown == Stream::kErrors ? result.errors
                                                                   : result.errors + result.output;
    EXPECT_EQ(printed, expected) << command;
  }
}

// The question before replacing a file, as a terminal shows it.
TEST(QxfManual, TheReplaceQuestionIsAsShown) {
  const std::vector<Display> displays = ManualDisplays(kPage, "OVERWRITING");
  ASSERT_FALSE(displays.empty());
  ASSERT_EQ(displays[0].size(), 1u);
  ScratchDirectory directory;
  directory.Put("GAMES.QXF", WriteArchive(Archive("", {Member("README.TXT", "new")})));
  directory.Put("README.TXT", "mine");
  TerminalRun run(QXF_EXECUTABLE, {"extract", "GAMES.QXF"}, directory.Path());
  EXPECT_TRUE(run.WaitFor(displays[0][0])) << run.Shown();
  run.Type("n\n");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(directory.Files().at("README.TXT"), "mine");
}

// A read of bytes that cannot be decoded, in a mounted archive: the message
// that names them.
TEST(QxfManual, TheMountsReadErrorIsAsShown) {
  if (!QXF_WITH_MOUNT) GTEST_SKIP() << "qxf was built without FUSE (libfuse3-dev)";
  if (const std::string why = WhyNoMounts(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<Display> displays = ManualDisplays(kPage, "MOUNTED ARCHIVES");
  ASSERT_FALSE(displays.empty());
  ScratchDirectory directory;
  directory.Put("GAMES.QXF",
                WithNoise(WriteArchive(Archive("", {Lzw("README.TXT", WordText(200'000, 30))})), 0,
                          15'000, 31));
  std::filesystem::create_directory(directory.Path() / "mnt");
  // The directory and the program reach the shell as $0 and $1, so it never parses their paths.
  // The cd lets the archive be named GAMES.QXF, without a directory, and exec puts qxf in the
  // shell's own process, the one started here.
  MountProcess mounted("/bin/sh",
                       {"-c", "cd \"$0\" && exec \"$1\" mount -f GAMES.QXF mnt",
                        directory.Path().string(), QXF_EXECUTABLE},
                       directory.Path() / "mnt", directory.Path() / "errors.txt");
  ASSERT_TRUE(mounted.Mounted()) << mounted.Errors();
  const int fd = open((directory.Path() / "mnt" / "README.TXT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
  }
  EXPECT_EQ(got, -1);
  EXPECT_EQ(errno, EIO);
  // A file left open would keep the mount busy and make the unmount fail.
  close(fd);
  EXPECT_EQ(mounted.Unmount(), 0);
  EXPECT_NE(mounted.Errors().find(Unbroken(displays[0])), std::string::npos) << mounted.Errors();
}

}  // namespace
}  // namespace briskout::testing
