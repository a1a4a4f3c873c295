// The POSIX platform: DOS paths on a real directory tree, DOS dates, device
// errors, handles, the full disk, and the console on pipes and on a
// pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_error.h"
#include "platform/directory_index.h"
#include "platform/dos_case.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "platform/folded_name_set.h"
#include "platform/posix_dos.h"

namespace briskout::platform {
namespace {

namespace fs = std::filesystem;

// The DOS words of a stamp, fields taken as given (they may lie outside the
// calendar).
DosDateTime Stamp(int year, int month, int day, int hour, int minute, int second) {
  return {static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day),
          static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

// Collects the codes that the platform raises through the vector.
struct Raised {
  std::vector<std::uint8_t> codes;
  static void Record(void* context, std::uint8_t code) {
    static_cast<Raised*>(context)->codes.push_back(code);
  }
  CriticalErrorVector Vector() { return {&Raised::Record, this}; }
};

// A fresh directory that is the current directory while a test runs.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "briskout-platform-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    saved_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(saved_);
    fs::remove_all(root_);
  }

  static void WriteFile(const fs::path& path, const std::string& contents) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The entries of a directory, sorted.
  static std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The root written as a DOS path, with "\" between its components.
  std::string DosRoot() const {
    std::string dos = root_.string();
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
  }

  fs::path root_;
  fs::path saved_;
};

// --- DOS paths. ---

class DosPathTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    WriteFile("data.qxf", "archive");
    WriteFile("out/readme.txt", "old contents");
    for (const char* name : {"ab", "aB", "Ab", "az"}) WriteFile(name, name);
    WriteFile("Sub/f", "upper");
    WriteFile("sub/f", "lower");
    WriteFile("x\xE9", "accented");
  }
};

TEST_F(DosPathTest, MapsDosPathsOntoTheTree) {
  const std::string root = root_.string();
  const struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {"DATA.QXF", "data.qxf"},
      {"c:DATA.QXF", "data.qxf"},
      {"Z:data.qxf", "data.qxf"},
      {"OUT\\README.TXT", "out/readme.txt"},
      {"OUT/README.TXT", "out/readme.txt"},
      {"OUT\\\\README.TXT\\", "out/readme.txt"},
      // Exact wins; otherwise the first variant in byte order ("Ab" < "aB" < "ab").
      {"ab", "ab"},
      {"aB", "aB"},
      {"AB", "Ab"},
      {"AZ", "az"},  // z, the last letter, folds too
      {"SUB\\F", "Sub/f"},
      {"sub\\F", "sub/f"},
      // Only a-z fold: 0xC9 and 0xE9 stay different names.
      {"X\xE9", "x\xE9"},
      {"X\xC9", "X\xC9"},
      // Names that do not exist are kept as given.
      {"OUT\\NEW.TXT", "out/NEW.TXT"},
      {"NEW\\DIR\\X.TXT", "NEW/DIR/X.TXT"},
      // A DOS name ends at its first NUL.
      {std::string("DATA.QXF\0\\..\\X", 14), "data.qxf"},
      {"C:", "."},
      {"", ""},
      {"\\", "/"},
      // Absolute: with or without a drive, either separator, any case.
      {DosRoot() + "\\DATA.QXF", root + "/data.qxf"},
      {"C:" + DosRoot() + "\\OUT\\README.TXT", root + "/out/readme.txt"},
      {"d:" + root + "/Out/ReadMe.txt", root + "/out/readme.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveDosPath(c.dos), c.host) << "DOS path: " << c.dos;
  }
}

TEST_F(DosPathTest, FindsAbsoluteComponentsInAnyCase) {
  const std::string upper = DosUpperCase(DosRoot());
  EXPECT_EQ(ResolveDosPath("C:" + upper + "\\DATA.QXF"), root_.string() + "/data.qxf");
}

TEST_F(DosPathTest, OpensAnExistingFileInAnyCase) {
  PosixDos dos;
  Handle handle = 0;
  ASSERT_TRUE(dos.OpenForReading("OUT\\README.TXT", handle));
  char buffer[32];
  std::uint32_t got = 0;
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got), "old contents");
  EXPECT_TRUE(dos.Close(handle));
}

TEST_F(DosPathTest, CreatesUnderTheGivenNameOrOverTheCaseVariant) {
  PosixDos dos;
  Handle handle = 0;
  std::uint32_t put = 0;

  ASSERT_TRUE(dos.Create("OUT\\NEW.TXT", handle));
  ASSERT_TRUE(dos.Write(handle, "new", 3, put));
  ASSERT_TRUE(dos.Close(handle));

  // README.TXT truncates readme.txt rather than making a second file.
  ASSERT_TRUE(dos.Create("OUT\\README.TXT", handle));
  ASSERT_TRUE(dos.Write(handle, "fresh", 5, put));
  ASSERT_TRUE(dos.Close(handle));

  EXPECT_EQ(Names("out"), (std::vector<std::string>{"NEW.TXT", "readme.txt"}));
  EXPECT_EQ(ReadFile("out/NEW.TXT"), "new");
  EXPECT_EQ(ReadFile("out/readme.txt"), "fresh");

  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat("out/NEW.TXT", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(DosPathTest, RefusesWhatIsNoFile) {
  PosixDos dos;
  Raised raised;
  dos.SetCriticalErrorVector(raised.Vector());
  Handle handle = 99;
  for (const char* path : {"", "MISSING.QXF", "OUT", "OUT\\", "C:", "\\"}) {
    EXPECT_FALSE(dos.OpenForReading(path, handle)) << path;
    EXPECT_EQ(handle, 0) << path;
  }
  EXPECT_FALSE(dos.Create("OUT", handle));
  EXPECT_FALSE(dos.Create("", handle));
  EXPECT_FALSE(dos.Create("NODIR\\X.TXT", handle));
  // A file without write permission is read-only, for root as well.
  ASSERT_EQ(chmod("out/readme.txt", 0444), 0);
  EXPECT_FALSE(dos.Create("OUT\\README.TXT", handle));
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(ReadFile("out/readme.txt"), "old contents");
  // Nor is a file that is open here, such as the archive being read.
  Handle archive = 0;
  ASSERT_TRUE(dos.OpenForReading("DATA.QXF", archive));
  EXPECT_FALSE(dos.Create("data.qxf", handle));
  EXPECT_EQ(ReadFile("data.qxf"), "archive");
  ASSERT_TRUE(dos.Close(archive));
  EXPECT_TRUE(raised.codes.empty());  // none of these is a device error
}

// The listings that PosixDos keeps between lookups answer as a fresh read
// of the directory would.
TEST_F(DosPathTest, KeptListingsSeeEveryChangeToTheDirectory) {
  PosixDos dos;
  Handle handle = 0;
  std::uint32_t count = 0;
  char buffer[32];

  // A file made by another route after a lookup has read "out".
  EXPECT_FALSE(dos.OpenForReading("OUT\\LATE.TXT", handle));
  WriteFile("out/late.txt", "late");
  ASSERT_TRUE(dos.OpenForReading("OUT\\LATE.TXT", handle));
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(buffer, count), "late");
  ASSERT_TRUE(dos.Close(handle));

  // Files created through the platform are found by their name and in any case.
  for (const char* name : {"OUT\\NEW.TXT", "OUT\\SECOND.TXT"}) {
    ASSERT_TRUE(dos.Create(name, handle)) << name;
    ASSERT_TRUE(dos.Write(handle, name, 4, count));
    ASSERT_TRUE(dos.Close(handle));
  }
  for (const char* name : {"OUT\\NEW.TXT", "out\\new.txt", "Out\\New.Txt", "out\\second.TXT"}) {
    ASSERT_TRUE(dos.OpenForReading(name, handle)) << name;
    ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
    EXPECT_EQ(std::string(buffer, count), "OUT\\") << name;
    ASSERT_TRUE(dos.Close(handle));
  }

  // A file made by another route right after one created through the
  // platform is truncated, not doubled; a removed one is not looked for.
  WriteFile("out/other.txt", "other");
  ASSERT_TRUE(dos.Create("OUT\\OTHER.TXT", handle));
  ASSERT_TRUE(dos.Close(handle));
  fs::remove("out/NEW.TXT");
  ASSERT_TRUE(dos.Create("out\\new.txt", handle));
  ASSERT_TRUE(dos.Close(handle));
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"SECOND.TXT", "late.txt", "new.txt",
                                                    "other.txt", "readme.txt"}));
  EXPECT_EQ(ReadFile("out/other.txt"), "");

  // The same relative path in another current directory is another directory.
  EXPECT_EQ(ResolveDosPath("README.TXT"), "README.TXT");
  DirectoryIndex index;
  EXPECT_EQ(ResolveDosPath("README.TXT", index), "README.TXT");
  fs::current_path("out");
  EXPECT_EQ(ResolveDosPath("README.TXT", index), "readme.txt");
  fs::current_path(root_);
}

// Many names, each with case variants added in a shifting order: every
// lookup gives the variant first in byte order, across the table's growth.
TEST(FoldedNameSetTest, KeepsTheFirstVariantInByteOrder) {
  FoldedNameSet names;
  auto variants = [](int i) {
    const std::string base = "name" + std::to_string(i) + ".txt";
    std::string upper = base;
    for (char& c : upper) c = FoldDosCase(c);
    std::string mixed = base;
    mixed[0] = 'N';
    return std::vector<std::string>{base, upper, mixed};  // in byte order: upper, mixed, base
  };
  constexpr int kNames = 3000;
  for (int i = 0; i < kNames; ++i) {
    std::vector<std::string> all = variants(i);
    std::rotate(all.begin(), all.begin() + i % 3, all.end());
    for (const std::string& name : all) names.Add(name);
  }
  for (int i = 0; i < kNames; ++i) {
    const std::vector<std::string> all = variants(i);
    for (const std::string& name : all) EXPECT_EQ(names.Find(name), all[1]) << name;
  }
  EXPECT_EQ(names.Find("name.txt"), "");
  EXPECT_EQ(names.Find("NAME3000.TXT"), "");
  names.Add("x\xE9");
  EXPECT_EQ(names.Find("X\xE9"), "x\xE9");
  EXPECT_EQ(names.Find("X\xC9"), "");  // only a-z fold
}

// --- Files and handles. ---

using FileTest = TreeTest;

TEST_F(FileTest, HandlesAreSmallNumbersReusedOnceFree) {
  WriteFile("a", "a");
  PosixDos dos;
  Handle first = 0, second = 0, third = 0;
  ASSERT_TRUE(dos.OpenForReading("A", first));
  ASSERT_TRUE(dos.Create("B", second));
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  ASSERT_TRUE(dos.Close(first));
  ASSERT_TRUE(dos.OpenForReading("A", third));
  EXPECT_EQ(third, 5);

  EXPECT_TRUE(dos.Close(5));
  EXPECT_FALSE(dos.Close(5));  // already closed
  for (Handle unknown : {Handle{0}, Handle{1}, Handle{4}, Handle{7}, Handle{1000}})
    EXPECT_FALSE(dos.Close(unknown)) << unknown;
  char byte;
  std::uint32_t count = 0;
  EXPECT_FALSE(dos.Read(0, &byte, 1, count));
  EXPECT_FALSE(dos.Write(5, &byte, 1, count));
  EXPECT_FALSE(dos.Seek(5, 0, SeekOrigin::Start));
}

TEST_F(FileTest, ReadsWritesAndSeeks) {
  PosixDos dos;
  Handle handle = 0;
  std::uint32_t count = 0;
  ASSERT_TRUE(dos.Create("F.BIN", handle));
  ASSERT_TRUE(dos.Write(handle, "hello world", 11, count));
  EXPECT_EQ(count, 11u);
  ASSERT_TRUE(dos.Close(handle));

  ASSERT_TRUE(dos.OpenForReading("F.BIN", handle));
  char buffer[64];
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(buffer, count), "hello world");
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(count, 0u);  // the end of the file

  ASSERT_TRUE(dos.Seek(handle, 6, SeekOrigin::Start));
  ASSERT_TRUE(dos.Read(handle, buffer, 3, count));
  EXPECT_EQ(std::string(buffer, count), "wor");
  ASSERT_TRUE(dos.Seek(handle, -5, SeekOrigin::Current));
  ASSERT_TRUE(dos.Read(handle, buffer, 5, count));
  EXPECT_EQ(std::string(buffer, count), "o wor");

  // Moves before the start fail and leave the position where it was.
  EXPECT_FALSE(dos.Seek(handle, -1, SeekOrigin::Start));
  EXPECT_FALSE(dos.Seek(handle, -10, SeekOrigin::Current));
  ASSERT_TRUE(dos.Read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(buffer, count), "ld");

  EXPECT_FALSE(dos.Write(handle, "x", 1, count));  // opened for reading only
  EXPECT_TRUE(dos.Close(handle));
}

// The file-size limit stands in for a full disk: the write that reaches it
// comes back short, and the signal that it raises is ignored.
TEST_F(FileTest, AFullDiskGivesAShortWriteAndSuccess) {
  PosixDos dos;
  Raised raised;
  dos.SetCriticalErrorVector(raised.Vector());
  Handle handle = 0;
  ASSERT_TRUE(dos.Create("F", handle));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 2;
  const auto disposition = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::uint32_t written = 99;
  const bool wrote = dos.Write(handle, "abc", 3, written);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, disposition);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(raised.codes.empty());
  EXPECT_TRUE(dos.Close(handle));
}

TEST_F(FileTest, SetsAndGetsTheDateAndTime) {
  PosixDos dos;
  Handle handle = 0;
  ASSERT_TRUE(dos.Create("F", handle));
  const DosDateTime stamp = Stamp(2024, 6, 15, 13, 45, 30);
  ASSERT_TRUE(dos.SetDateTime(handle, stamp));
  ASSERT_TRUE(dos.Close(handle));

  struct stat info {};
  ASSERT_EQ(stat("F", &info), 0);
  EXPECT_EQ(info.st_mtime, TimeFromDosDateTime(stamp));
  EXPECT_EQ(info.st_atime, TimeFromDosDateTime(stamp));

  DosDateTime read;
  ASSERT_TRUE(dos.OpenForReading("F", handle));
  ASSERT_TRUE(dos.GetDateTime(handle, read));
  EXPECT_EQ(read, stamp);

  // Stamps outside the calendar are set without failing.
  for (const DosDateTime odd :
       {DosDateTime{0, 0}, DosDateTime{0xFFFF, 0xFFFF}, Stamp(1990, 13, 0, 24, 60, 62)}) {
    EXPECT_TRUE(dos.SetDateTime(handle, odd));
  }
  EXPECT_TRUE(dos.Close(handle));
}

// --- Device errors. ---

TEST(CriticalErrorCodeTest, MapsDeviceErrorsOnly) {
  const struct {
    int error;
    Transfer transfer;
    std::optional<std::uint8_t> code;
  } cases[] = {
      {EROFS, Transfer::Writing, kWriteProtected},
      {EROFS, Transfer::Reading, kWriteProtected},
      {ENXIO, Transfer::Reading, kDriveNotReady},
      {ENODEV, Transfer::Writing, kDriveNotReady},
      {ENOMEDIUM, Transfer::Reading, kDriveNotReady},
      {EMEDIUMTYPE, Transfer::Reading, kUnknownMedia},
      {EIO, Transfer::Reading, kReadFault},
      {EIO, Transfer::Writing, kWriteFault},
      {ENOSPC, Transfer::Writing, std::nullopt},
      {EDQUOT, Transfer::Writing, std::nullopt},
      {ENOENT, Transfer::Reading, std::nullopt},
      {EACCES, Transfer::Writing, std::nullopt},
      {EISDIR, Transfer::Writing, std::nullopt},
      {EBADF, Transfer::Reading, std::nullopt},
      {0, Transfer::Reading, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CriticalErrorCode(c.error, c.transfer), c.code) << std::strerror(c.error);
  }
}

// A Unix socket in the tree: open(2) refuses it with ENXIO, a device error.
class DeviceErrorTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "sock");
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    close(socket_);
    TreeTest::TearDown();
  }
  int socket_ = -1;
};

TEST_F(DeviceErrorTest, RaisesTheCodeThroughTheVectorAndFails) {
  PosixDos dos;
  EXPECT_EQ(dos.GetCriticalErrorVector(), CriticalErrorVector{});
  Raised raised;
  dos.SetCriticalErrorVector(raised.Vector());
  EXPECT_EQ(dos.GetCriticalErrorVector(), raised.Vector());

  Handle handle = 0;
  EXPECT_FALSE(dos.OpenForReading("SOCK", handle));
  // A socket in the way of a create is refused before any open.
  EXPECT_FALSE(dos.Create("Sock", handle));
  EXPECT_EQ(raised.codes, (std::vector<std::uint8_t>{kDriveNotReady}));
  EXPECT_EQ(handle, 0);
}

TEST_F(DeviceErrorTest, FailsQuietlyWithNoHandler) {
  PosixDos dos;
  Handle handle = 0;
  EXPECT_FALSE(dos.OpenForReading("sock", handle));
  EXPECT_FALSE(dos.Create("sock", handle));
}

// --- Dates. ---

// Runs in a zone with summer time, so that local time is seen to be used.
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, ConvertsInLocalTimeBothWays) {
  EXPECT_EQ(TimeFromDosDateTime(Stamp(2024, 7, 1, 12, 0, 0)), 1719828000);  // 10:00 UTC
  EXPECT_EQ(TimeFromDosDateTime(Stamp(2024, 1, 15, 8, 0, 0)), 1705302000);  // 07:00 UTC
  for (const DosDateTime stamp :
       {Stamp(1980, 1, 1, 0, 0, 0), Stamp(1999, 12, 31, 23, 59, 58), Stamp(2000, 2, 29, 6, 7, 8),
        Stamp(2024, 7, 1, 12, 34, 56), Stamp(2107, 12, 31, 23, 59, 58)}) {
    EXPECT_EQ(DosDateTimeFromTime(TimeFromDosDateTime(stamp)), stamp)
        << stamp.date << " " << stamp.time;
  }
}

TEST_F(LocalTimeTest, RoundsSecondsDownToEven) {
  const std::time_t even = TimeFromDosDateTime(Stamp(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(DosDateTimeFromTime(even + 1), Stamp(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(DosDateTimeFromTime(even + 2), Stamp(2001, 2, 3, 4, 5, 8));
}

TEST_F(LocalTimeTest, ClampsToTheDosRange) {
  const std::time_t first = TimeFromDosDateTime(kEarliestDosDateTime);
  const std::time_t last = TimeFromDosDateTime(kLatestDosDateTime);
  EXPECT_EQ(kEarliestDosDateTime, Stamp(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(kLatestDosDateTime, Stamp(2107, 12, 31, 23, 59, 58));
  for (const std::time_t early :
       {first - 1, std::time_t{0}, std::time_t{-1}, std::numeric_limits<std::time_t>::min()}) {
    EXPECT_EQ(DosDateTimeFromTime(early), kEarliestDosDateTime) << early;
  }
  for (const std::time_t late :
       {last + 1, last + 2, last + 86400 * 400, std::numeric_limits<std::time_t>::max()}) {
    EXPECT_EQ(DosDateTimeFromTime(late), kLatestDosDateTime) << late;
  }
}

TEST_F(LocalTimeTest, CarriesFieldsOutsideTheCalendarOver) {
  const struct {
    DosDateTime odd;
    DosDateTime normal;
  } cases[] = {
      {Stamp(1990, 13, 1, 10, 0, 0), Stamp(1991, 1, 1, 10, 0, 0)},
      {Stamp(1990, 15, 1, 10, 0, 0), Stamp(1991, 3, 1, 10, 0, 0)},
      {Stamp(1990, 0, 1, 10, 0, 0), Stamp(1989, 12, 1, 10, 0, 0)},
      {Stamp(1990, 3, 0, 10, 0, 0), Stamp(1990, 2, 28, 10, 0, 0)},
      {Stamp(1990, 1, 1, 24, 0, 0), Stamp(1990, 1, 2, 0, 0, 0)},
      {Stamp(1990, 1, 1, 31, 0, 0), Stamp(1990, 1, 2, 7, 0, 0)},
      {Stamp(1990, 1, 1, 10, 60, 0), Stamp(1990, 1, 1, 11, 0, 0)},
      {Stamp(1990, 1, 1, 10, 63, 0), Stamp(1990, 1, 1, 11, 3, 0)},
      {Stamp(1990, 1, 1, 10, 0, 60), Stamp(1990, 1, 1, 10, 1, 0)},
      {Stamp(1990, 1, 1, 10, 0, 62), Stamp(1990, 1, 1, 10, 1, 2)},
      {DosDateTime{0, 0}, kEarliestDosDateTime},          // 1979-11-30
      {DosDateTime{0xFFFF, 0xFFFF}, kLatestDosDateTime},  // into 2108
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosDateTimeFromTime(TimeFromDosDateTime(c.odd)), c.normal)
        << c.odd.date << " " << c.odd.time;
  }
}

// --- Memory and process. ---

TEST(PosixDosTest, HandsOutAWritableWorkArea) {
  PosixDos dos;
  void* block = dos.AllocateWorkArea();
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xA5, kWorkAreaBytes);  // the sanitizers check the size
  dos.FreeWorkArea(block);
}

TEST(PosixDosTest, JoinsTheArgumentsIntoTheCommandTail) {
  EXPECT_EQ(PosixDos({"DATA", "/S", "*.TXT"}).CommandTail(), "DATA /S *.TXT");
  EXPECT_EQ(PosixDos().CommandTail(), "");
  char program[] = "briskout", archive[] = "data", view[] = "/v";
  char* argv[] = {program, archive, view, nullptr};
  EXPECT_EQ(PosixDos(3, argv).CommandTail(), "data /v");
}

// --- Console. ---

// Puts a descriptor in place of fd 0 or 1 for the life of the object.
class Redirect {
 public:
  Redirect(int target, int replacement) : target_(target), saved_(dup(target)) {
    dup2(replacement, target);
  }
  ~Redirect() {
    dup2(saved_, target_);
    close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int target_;
  int saved_;
};

// A pipe that holds `input` and then ends; returns its read end.
int PipeHolding(const std::string& input) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  if (write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
  close(ends[1]);
  return ends[0];
}

// What is left on fd 0, read directly.
std::string RestOfStandardInput() {
  std::string rest;
  char buffer[256];
  ssize_t got;
  while ((got = read(0, buffer, sizeof buffer)) > 0)
    rest.append(buffer, static_cast<std::size_t>(got));
  return rest;
}

TEST(ConsoleTest, ReadsLinesFromStandardInput) {
  const std::string input = "first\r\nsecond\n" + std::string(300, 'a') + "\nin\rner\n" +
                            std::string(253, 'b') + "\r\n" + std::string(254, 'c') + "\r\nlast";
  const int pipe = PipeHolding(input);
  ASSERT_GE(pipe, 0);
  Redirect stdinFromPipe(0, pipe);
  close(pipe);
  PosixDos dos;
  for (const std::string& expected :
       {std::string("first"), std::string("second"), std::string(254, 'a'), std::string("in\rner"),
        std::string(253, 'b'), std::string(254, 'c'), std::string("last"), std::string(),
        std::string()}) {
    EXPECT_EQ(dos.ReadLine(), expected);
  }
}

TEST(ConsoleTest, TakesNothingBeyondTheLineOrTheKey) {
  const int pipe = PipeHolding("one\r\nxyz");
  ASSERT_GE(pipe, 0);
  Redirect stdinFromPipe(0, pipe);
  close(pipe);
  PosixDos dos;
  EXPECT_EQ(dos.ReadLine(), "one");
  dos.ReadKey();  // not a terminal: one byte
  EXPECT_EQ(RestOfStandardInput(), "yz");
  dos.ReadKey();  // the end of input: returns at once
}

TEST(ConsoleTest, WritesToStandardOutputAndIgnoresErrors) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::fflush(stdout);
  PosixDos dos;
  {
    Redirect stdoutToPipe(1, ends[1]);
    dos.WriteConsole("Decompressing DATA.QXF\r\n");
  }
  close(ends[1]);
  char buffer[64];
  const ssize_t got = read(ends[0], buffer, sizeof buffer);
  close(ends[0]);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
            "Decompressing DATA.QXF\r\n");

  const int nowhere = open("/dev/null", O_RDONLY);  // writes to it fail with EBADF
  ASSERT_GE(nowhere, 0);
  Redirect stdoutNowhere(1, nowhere);
  close(nowhere);
  dos.WriteConsole("lost");
}

// Types `keys` on the terminal once its echo is off (ReadKey has set its key
// mode); gives up after a few seconds, with a line end so that a broken
// ReadKey still returns.
void TypeOnceEchoIsOff(int master, int slave, const std::string& keys) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  termios mode{};
  while (tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      (void)!write(master, (keys + "\n").data(), keys.size() + 1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  (void)!write(master, keys.data(), keys.size());
}

// Whether `fd` has a byte to read within `ms` milliseconds.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & POLLIN) != 0;
}

TEST(ConsoleTest, ReadKeyConsumesAnArrowKeyWholeWithoutEcho) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  {
    Redirect stdinFromTerminal(0, slave);
    PosixDos dos;
    std::thread typist(TypeOnceEchoIsOff, master, slave, "\x1B[A");
    dos.ReadKey();
    typist.join();

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_FALSE(Readable(master, 100)) << "the key was echoed";

    // Back in line mode, the next line holds nothing of the arrow key.
    ASSERT_EQ(write(master, "z\n", 2), 2);
    ASSERT_TRUE(Readable(0, 2000));
    char buffer[16];
    const ssize_t got = read(0, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "z\n");
  }
  close(slave);
  close(master);
}

}  // namespace
}  // namespace briskout::platform
