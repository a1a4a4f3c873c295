// qxfpack's parts: the stored name of a file, and files on disk packed into
// an archive that the library extracts back, contents and dates alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "archive/library.h"
#include "platform/dos_time.h"
#include "tests/support/fake_dos.h"
#include "tests/support/run_program.h"
#include "tools/member_name.h"
#include "tools/pack_files.h"
#include "writer/archive_writer.h"

namespace briskout {
namespace {

using testing::FakeDos;
using testing::ScratchDirectory;
using tools::InputFile;
using tools::PackFiles;
using tools::StoredNameFor;

// Each name goes through StoredNameFor once and both halves of the answer are checked: an accepted
// name comes back in `name` with `problem` empty, a refused one as an empty `name` with some text
// in `problem`.
TEST(QxfpackStoredName, UpperCasedWhenItIsAnEightThreeName) {
  struct Case {
    std::string given;
    std::string stored;  // empty: refused
  };
  // The cases meet at the length limits: "12345678.123" fills eight and three places and passes,
  // while "123456789.txt" has nine before the dot and "a.text" has four after it.
  const std::vector<Case> cases = {
      {"readme.txt", "README.TXT"},
      {"A", "A"},
      {"makefile", "MAKEFILE"},
      {"12345678.123", "12345678.123"},
      {"x~1$.(a)", "X~1$.(A)"},
      {"\x82t\xe9.txt", "\x82T\xe9.TXT"},  // code-page bytes stay as they are
      {"", ""},
      {".", ""},
      {"..", ""},
      {".profile", ""},
      {"readme.", ""},
      {"123456789.txt", ""},
      {"a.text", ""},
      {"a.b.c", ""},
      {"two words", ""},
      {"a:b", ""},
      {"a\\b", ""},
      {"tab\t", ""},
      {"what?.txt", ""},
      {"star*", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.given + "\"");
    const tools::StoredName name = StoredNameFor(c.given);
    EXPECT_EQ(name.name, c.stored);
    // Exactly one of the two strings may be empty. For "a.b.c" `stored` is empty, so the right
    // side is false and an empty `problem` fails the case.
    EXPECT_EQ(name.problem.empty(), !c.stored.empty()) << name.problem;
  }
}

// ASSERT_EQ returns from the function it stands in, so this helper must return void, and a failure
// here ends the helper but not the test that called it.
void SetModificationTime(const std::filesystem::path& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Bytes that the LZW coder cannot squeeze much, long enough for wide codes.
std::string Noise(std::size_t length) {
  std::string bytes;
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same bytes in each run.
    // The top byte is kept because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245 + 12345;
    bytes.push_back(static_cast<char>(seed >> 24));
  }
  return bytes;
}

TEST(QxfpackPackFiles, ExtractsBackWithContentsAndDates) {
  ScratchDirectory scratch;
  const std::string text = "A small text file.\nWith two lines.\n";
  const std::string noise = Noise(20'000);
  scratch.Put("readme.txt", text);
  scratch.Put("EMPTY", "");
  scratch.Put("sub/Noise.Dat", noise);
  const std::time_t when = 766'000'000;  // in 1994
  for (const char* name : {"readme.txt", "EMPTY", "sub/Noise.Dat"}) {
    SetModificationTime(scratch.Path() / name, when + 7);  // odd seconds round down
  }

  const std::vector<InputFile> files = {{(scratch.Path() / "readme.txt").string(), false},
                                        {(scratch.Path() / "EMPTY").string(), true},
                                        {(scratch.Path() / "sub/Noise.Dat").string(), false}};
  const tools::PackResult packed = PackFiles(files, "The comment.\r\n");
  ASSERT_EQ(packed.error, "");
  // Fatal, because the lines below index three members.
  ASSERT_EQ(packed.archive.members.size(), 3u);
  EXPECT_EQ(packed.archive.members[0].method, writer::kLzwMethodByte);
  EXPECT_EQ(packed.archive.members[1].method, writer::kStoredMethod);
  EXPECT_EQ(packed.archive.members[2].method, writer::kLzwMethodByte);

  FakeDos dos;
  // The archive becomes bytes here and the library reads them through the fake DOS, so the test
  // needs the writer and the reader to agree on the format.
  dos.PutFile("T.QXF", writer::WriteArchive(packed.archive));
  archive::Library library(dos);
  archive::StatusCode status = 0;
  std::string comment;
  library.GETCOMMENT("T.QXF", comment, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(comment, "The comment.\r\n");
  library.UNPACKALL("T.QXF", "OUT\\*.*", status);
  ASSERT_EQ(status, 0);

  // 766,000,007 falls on second 47 of its minute. DOS times count in steps of two seconds, so it
  // is kept as 46, the same stamp as for `when + 6`.
  const platform::DosDateTime stamp = platform::DosDateTimeFromTime(when + 7);
  EXPECT_EQ(stamp, platform::DosDateTimeFromTime(when + 6));
  // The "sub/" of the third input is gone: a member is extracted under its stored name alone.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"OUT\\README.TXT", text}, {"OUT\\EMPTY", ""}, {"OUT\\NOISE.DAT", noise}};
  for (const auto& [path, bytes] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(dos.Exists(path));
    EXPECT_EQ(dos.FileAt(path).bytes, bytes);
    EXPECT_EQ(dos.FileAt(path).stamp, stamp);
  }
}

TEST(QxfpackPackFiles, RefusesWhatAnArchiveCannotHold) {
  ScratchDirectory scratch;
  scratch.Put("a/readme.txt", "one");
  // This name differs from the one above in case, and both are stored as README.TXT. Separate
  // directories keep them two files on any disk.
  scratch.Put("b/README.TXT", "two");
  scratch.Put("longer-name.txt", "x");
  const std::string a = (scratch.Path() / "a/readme.txt").string();
  const std::string b = (scratch.Path() / "b/README.TXT").string();

  struct Case {
    const char* what;
    std::vector<InputFile> files;
    std::string comment;
    std::string mentioned;  // a part of the message
  };
  const std::vector<Case> cases = {
      {"no files", {}, "", "no files"},
      {"a missing file", {{(scratch.Path() / "NONE").string()}}, "", "NONE"},
      {"a directory", {{(scratch.Path() / "a").string()}}, "", "not a regular file"},
      {"a long name", {{(scratch.Path() / "longer-name.txt").string()}}, "", "8.3"},
      {"two files of one stored name", {{a}, {b}}, "", "README.TXT"},
      {"a comment of 65,536 bytes", {{a}}, std::string(65'536, 'c'), "65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tools::PackResult packed = PackFiles(c.files, c.comment);
    // An empty `mentioned` would be found even in an empty error, so each case must give some
    // text.
    EXPECT_NE(packed.error.find(c.mentioned), std::string::npos) << packed.error;
  }
  // The longest comment is taken.
  EXPECT_EQ(PackFiles({{a}}, std::string(65'535, 'c')).error, "");
}

}  // namespace
}  // namespace briskout
