// The real program against what may already sit in a target directory on a
// Linux host: symlinks to files outside it, dangling and lower-case
// symlinks, FIFOs, set-user-ID files, a very large directory; and the
// file-size limit. Each run must end, say what the run says for a file in
// the way, and leave everything outside the target as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

namespace fs = std::filesystem;
using writer::Archive;
using writer::Member;
using writer::WriteArchive;

const std::string kBanner = "BRISKOUT 1.0  QXF archive extractor\r\n\r\n";
const std::string kDecompressing = "Decompressing DATA.QXF\r\n";
const std::string kCannotCreate = "DATA.QXF: Unable to create file\r\n";
const std::string kVictim = "the user's own file\n";
const std::string kMember = "what the archive says\r\n";

// A.TXT, M.TXT and Z.TXT, in that order: a refusal at M.TXT leaves A.TXT
// extracted and Z.TXT not.
std::string ThreeMembers() {
  return WriteArchive(
      Archive("", {Member("A.TXT", "alpha\r\n"), Member("M.TXT", kMember), Member("Z.TXT", "z")}));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Everything below `root`, by relative path: a file's bytes, a link's
// target, a FIFO or a directory by its kind; and the mode bits.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  if (!fs::exists(fs::symlink_status(root))) return seen;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string what = "mode " + std::to_string(info.st_mode) + ": ";
    if (S_ISLNK(info.st_mode)) {
      what += "link to " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      what += ReadFile(entry.path());
    } else {
      what += S_ISFIFO(info.st_mode) ? "fifo" : "directory";
    }
    seen[name] = what;
  }
  return seen;
}

struct Row {
  const char* what;
  std::vector<std::string> switches;            // after DATA /T OUT
  std::function<void(const fs::path& out)> in;  // what is put in the way
  std::string output;                           // after the progress line
  std::function<void(const fs::path& out)> check = {};
  std::string archive = ThreeMembers();
  int timeoutSeconds = 10;
};

void Link(const char* target, const fs::path& at) { fs::create_symlink(target, at); }

void Fifo(const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }

// What the target holds after a refusal at M.TXT: A.TXT written, M.TXT the
// user's, Z.TXT never reached.
void RefusedAtM(const fs::path& out) {
  EXPECT_EQ(ReadFile(out / "A.TXT"), "alpha\r\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "Z.TXT")));
}

void KeptLink(const fs::path& out, const char* name, const char* target) {
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(out / name)));
  EXPECT_EQ(fs::read_symlink(out / name), target);
}

// M.TXT as extracted over a set-ID file: the archive's bytes, the bits gone.
void PlainM(const fs::path& out) {
  EXPECT_EQ(ReadFile(out / "M.TXT"), kMember);
  struct stat info {};
  ASSERT_EQ(lstat((out / "M.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

std::string ManyMembers(int count) {
  Archive archive;
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string(100000 + i);  // M100000.TXT: 11 characters
    name.insert(name.begin(), 'M');
    name += ".TXT";
    archive.members.emplace_back(name, "");
  }
  return WriteArchive(archive);
}

TEST(TargetSafety, NothingInTheWayIsWrittenThrough) {
  static constexpr int kMany = 30'000;
  const std::vector<Row> rows = {
      {"a symlink to a file outside",
       {},
       [](const fs::path& out) { Link("../outside/victim", out / "M.TXT"); },
       kCannotCreate,
       [](const fs::path& out) {
         RefusedAtM(out);
         KeptLink(out, "M.TXT", "../outside/victim");
       }},
      {"a symlink under /D",
       {"/D"},
       [](const fs::path& out) { Link("../outside/victim", out / "M.TXT"); },
       kCannotCreate,
       RefusedAtM},
      // The date test does not follow the link: to it, no file is there.
      {"a symlink under /D2",
       {"/D2"},
       [](const fs::path& out) { Link("../outside/victim", out / "M.TXT"); },
       "",
       [](const fs::path& out) { KeptLink(out, "M.TXT", "../outside/victim"); }},
      {"a dangling symlink",
       {},
       [](const fs::path& out) { Link("../outside/new", out / "M.TXT"); },
       kCannotCreate,
       [](const fs::path& out) { KeptLink(out, "M.TXT", "../outside/new"); }},
      {"a lower-case symlink, found without regard to case",
       {},
       [](const fs::path& out) { Link("../outside/victim", out / "m.txt"); },
       kCannotCreate,
       [](const fs::path& out) {
         RefusedAtM(out);
         KeptLink(out, "m.txt", "../outside/victim");
       }},
      {"a symlink to a directory outside",
       {},
       [](const fs::path& out) { Link("../outside", out / "M.TXT"); },
       kCannotCreate,
       RefusedAtM},
      {"a FIFO", {}, [](const fs::path& out) { Fifo(out / "M.TXT"); }, kCannotCreate, RefusedAtM},
      {"a FIFO under /D",
       {"/D"},
       [](const fs::path& out) { Fifo(out / "M.TXT"); },
       kCannotCreate,
       RefusedAtM},
      {"a FIFO under /D2", {"/D2"}, [](const fs::path& out) { Fifo(out / "M.TXT"); }, ""},
      {"a set-user-ID file",
       {},
       [](const fs::path& out) {
         WriteFile(out / "M.TXT", "#!/bin/sh\n");
         ASSERT_EQ(chmod((out / "M.TXT").c_str(), 04755), 0);
       },
       "",
       PlainM},
      {"a set-group-ID file",
       {},
       [](const fs::path& out) {
         WriteFile(out / "M.TXT", "#!/bin/sh\n");
         ASSERT_EQ(chmod((out / "M.TXT").c_str(), 02755), 0);
       },
       "",
       PlainM},
      // The name is replaced; the file's other name keeps what it held.
      {"a hard link to a file outside",
       {},
       [](const fs::path& out) { fs::create_hard_link(out / "../outside/victim", out / "M.TXT"); },
       "",
       [](const fs::path& out) {
         EXPECT_EQ(ReadFile(out / "M.TXT"), kMember);
         EXPECT_EQ(fs::hard_link_count(out / "M.TXT"), 1u);
       }},
      {"30,000 members into one directory",
       {},
       [](const fs::path&) {},
       "",
       [](const fs::path& out) {
         int count = 0;
         for (const auto& entry : fs::directory_iterator(out)) count += entry.is_regular_file();
         EXPECT_EQ(count, kMany);
       },
       ManyMembers(kMany),
       120},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDirectory directory;
    directory.Put("DATA.QXF", row.archive);
    directory.Put("outside/victim", kVictim);
    const fs::path out = directory.Path() / "OUT";
    fs::create_directory(out);
    row.in(out);
    const auto outside = Snapshot(directory.Path() / "outside");

    std::vector<std::string> arguments = {"DATA", "/T", "OUT"};
    arguments.insert(arguments.end(), row.switches.begin(), row.switches.end());
    const ProgramResult result =
        RunProgram(BRISKOUT_EXECUTABLE, arguments, "", directory.Path(), row.timeoutSeconds);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, kBanner + kDecompressing + row.output);
    EXPECT_EQ(Snapshot(directory.Path() / "outside"), outside);
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory.Path() / "outside/new")));
    if (row.check) row.check(out);
  }
}

// Under ulimit -f the write that reaches the limit comes back short: a full
// disk, reported as one, with what fitted kept.
TEST(TargetSafety, TheFileSizeLimitIsAFullDisk) {
  ScratchDirectory directory;
  directory.Put("DATA.QXF",
                WriteArchive(Archive("", {Member("BIG.DAT", std::string(100'000, 'b'))})));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 4096;  // the program inherits it; the test itself writes nothing meanwhile
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const ProgramResult result = RunProgram(BRISKOUT_EXECUTABLE, {"DATA"}, "", directory.Path());
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output,
            kBanner + kDecompressing + "DATA.QXF: Write attempt failed (disk full)\r\n");
  EXPECT_EQ(fs::file_size(directory.Path() / "BIG.DAT"), 4096u);
}

}  // namespace
}  // namespace briskout::testing
