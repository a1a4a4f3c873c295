// qxf on a pseudo-terminal: the overwrite question answered as a user
// would, and the progress bar of slow work, shown on a terminal only.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/terminal_run.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::Member;
using writer::WriteArchive;

std::string Question(const std::string& name) {
  return "replace " + name + "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
}

TEST(QxfTerminal, AsksBeforeReplacing) {
  ScratchDirectory directory;
  directory.Put("DATA.QXF",
                WriteArchive(Archive("", {Member("A.TXT", "new a"), Member("B.TXT", "new b"),
                                          Member("C.TXT", "new c"), Member("D.TXT", "new d"),
                                          Member("E.TXT", "new e")})));
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) {
    directory.Put(name, "old");
  }
  TerminalRun run(QXF_EXECUTABLE, {"extract", "DATA.QXF"}, directory.Path());
  ASSERT_TRUE(run.WaitFor(Question("A.TXT"))) << run.Shown();
  run.Type("y\n");
  ASSERT_TRUE(run.WaitFor(Question("B.TXT"))) << run.Shown();
  run.Type("n\n");
  ASSERT_TRUE(run.WaitFor(Question("C.TXT"))) << run.Shown();
  run.Type("r\n");
  // A new name that could leave the directory is refused, and why is said.
  ASSERT_TRUE(run.WaitFor("new name: ")) << run.Shown();
  run.Type("../C2.TXT\n");
  ASSERT_TRUE(
      run.WaitFor("../C2.TXT cannot be the new name: it must be one name, in the same "
                  "directory"))
      << run.Shown();
  ASSERT_TRUE(run.WaitFor(Question("C.TXT"))) << run.Shown();
  run.Type("r\n");
  ASSERT_TRUE(run.WaitFor("new name: ")) << run.Shown();
  run.Type("C2.TXT\n");
  ASSERT_TRUE(run.WaitFor(Question("D.TXT"))) << run.Shown();
  // All: D and every later file replaced without another question.
  run.Type("A\n");
  // Every answer was the user's choice: the run did all it was asked.
  EXPECT_EQ(run.Wait(), 0) << run.Shown();
  EXPECT_EQ(run.Shown().find(Question("E.TXT")), std::string::npos) << run.Shown();

  const std::map<std::string, std::string> expected = {
      {"DATA.QXF", directory.Files().at("DATA.QXF")},
      {"A.TXT", "new a"},
      {"B.TXT", "old"},
      {"C.TXT", "old"},
      {"C2.TXT", "new c"},
      {"D.TXT", "new d"},
      {"E.TXT", "new e"}};
  EXPECT_EQ(directory.Files(), expected);
}

TEST(QxfTerminal, NoneLeavesEveryFile) {
  ScratchDirectory directory;
  directory.Put("DATA.QXF",
                WriteArchive(Archive("", {Member("A.TXT", "new a"), Member("B.TXT", "new b")})));
  directory.Put("A.TXT", "old");
  directory.Put("B.TXT", "old");
  TerminalRun run(QXF_EXECUTABLE, {"x", "DATA.QXF"}, directory.Path());
  ASSERT_TRUE(run.WaitFor(Question("A.TXT"))) << run.Shown();
  run.Type("N\n");
  EXPECT_EQ(run.Wait(), 0) << run.Shown();
  EXPECT_EQ(run.Shown().find(Question("B.TXT")), std::string::npos) << run.Shown();
  EXPECT_EQ(directory.Files().at("A.TXT"), "old");
  EXPECT_EQ(directory.Files().at("B.TXT"), "old");
}

// An archive that arrives slowly through a pipe makes the work last well
// over a second, whatever the speed of the machine.
std::string SlowlyTested(TerminalRun& run, const std::string& archive) {
  const std::size_t half = archive.size() / 2;
  run.Feed(archive.substr(0, half));
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  constexpr std::size_t kPieces = 4;
  const std::size_t piece = (archive.size() - half) / kPieces + 1;
  for (std::size_t at = half; at < archive.size(); at += piece) {
    run.Feed(archive.substr(at, piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  run.CloseInput();
  EXPECT_EQ(run.Wait(), 0) << run.Shown();
  return run.Shown();
}

std::string BigArchive() {
  std::string data(4 << 20, '\0');
  std::uint32_t state = 12345;
  for (char& byte : data) {
    state = state * 1103515245 + 12345;
    byte = static_cast<char>(state >> 24);
  }
  return WriteArchive(Archive("", {Member("BIG.BIN", data), Member("SMALL.TXT", "small")}));
}

TEST(QxfTerminal, ProgressBarOnATerminalOnly) {
  const std::string archive = BigArchive();
  ScratchDirectory directory;
  {
    TerminalRun run(QXF_EXECUTABLE, {"test", "-"}, directory.Path(), {.inputFromPipe = true});
    const std::string shown = SlowlyTested(run, archive);
    // A bar with its rate, redrawn in place, and taken off the line at the
    // end: nothing stands after the last clearing but a line of its own.
    const auto bar = shown.find("B/s");
    ASSERT_NE(bar, std::string::npos) << shown;
    EXPECT_NE(shown.rfind('\r', bar), std::string::npos) << shown;
    const auto cleared = shown.rfind("\r\x1b[K");
    ASSERT_NE(cleared, std::string::npos) << shown;
    EXPECT_EQ(shown.find("B/s", cleared), std::string::npos) << shown;
  }
  {
    TerminalRun run(QXF_EXECUTABLE, {"test", "-q", "-"}, directory.Path(), {.inputFromPipe = true});
    const std::string shown = SlowlyTested(run, archive);
    EXPECT_EQ(shown.find("B/s"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  }
  {
    TerminalRun run(QXF_EXECUTABLE, {"test", "-"}, directory.Path(),
                    {.inputFromPipe = true, .errorsToPipe = true});
    SlowlyTested(run, archive);
    EXPECT_EQ(run.Errors(), "");
  }
}

// A -v line while the bar is up starts at the start of a line, after the
// bar is taken off it; then the bar comes back.
TEST(QxfTerminal, VerboseLinesStartAfterTheBarIsCleared) {
  std::vector<Member> members;
  for (int i = 0; i < 8; ++i) {
    std::string data(600 << 10, '\0');
    std::uint32_t state = 777u + static_cast<std::uint32_t>(i);
    for (char& byte : data) {
      state = state * 1103515245 + 12345;
      byte = static_cast<char>(state >> 24);
    }
    members.emplace_back("PART" + std::to_string(i) + ".BIN", data);
  }
  ScratchDirectory directory;
  TerminalRun run(QXF_EXECUTABLE, {"test", "-v", "-"}, directory.Path(), {.inputFromPipe = true});
  const std::string shown = SlowlyTested(run, WriteArchive(Archive("", members)));
  const auto bar = shown.find("B/s");
  ASSERT_NE(bar, std::string::npos) << shown;
  int afterTheBar = 0;
  for (const Member& member : members) {
    const auto line = shown.find("OK " + member.name);
    ASSERT_NE(line, std::string::npos) << shown;
    const std::string before = shown.substr(0, line);
    EXPECT_TRUE(before.empty() || before.ends_with("\n") || before.ends_with("\r\x1b[K"))
        << member.name << shown;
    if (line > bar) ++afterTheBar;
  }
  EXPECT_GT(afterTheBar, 0) << shown;
}

}  // namespace
}  // namespace briskout::testing
