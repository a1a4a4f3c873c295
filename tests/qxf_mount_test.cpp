// qxf mount end to end: real FUSE mounts of archives made by the writer,
// read through the kernel as any program reads them, against `qxf cat` and
// the members' bytes; damage, an archive that changes underneath, unmounts
// with files open. Every mount is undone when its test ends, whatever
// happened (tests/support/mount_process.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/lzw_cycles.h"
#include "platform/dos_time.h"
#include "tests/support/lzw_strings.h"
#include "tests/support/mount_process.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout::testing {
namespace {

using namespace std::chrono_literals;
using writer::Member;
namespace fs = std::filesystem;

// The contents are given plain, so tests can compare what they read with `contents`. A test that
// needs particular codes sets `data` itself, as ADamagedCycleFailsOnlyForItsBytes does.
Member Lzw(std::string name, std::string contents) {
  return Member(std::move(name), std::move(contents), writer::kLzwMethodByte);
}

// Where each cycle's bytes start in a member coded from `codes`, and where
// the last one ends.
std::vector<std::uint64_t> CycleStarts(const std::vector<std::uint16_t>& codes) {
  // A running sum of the bytes each code stands for, noted at the end of every cycle. Cycle k
  // covers starts[k] up to, not including, starts[k + 1]. Two full cycles and five more codes give
  // four entries: 0, two cycle ends and the total. When the codes fill their last cycle exactly,
  // both conditions hold for the same code and its end is still noted once; no codes at all give
  // just 0.
  const std::vector<std::uint32_t> lengths = LzwStringLengths(codes);
  std::vector<std::uint64_t> starts = {0};
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    at += lengths[i];
    if ((i + 1) % archive::kLzwCodesPerCycle == 0 || i + 1 == lengths.size()) starts.push_back(at);
  }
  return starts;
}

// A read through the mount: the bytes, or the errno that failed it.
struct Read {
  int error = 0;
  std::string bytes;
};

Read ReadAt(int fd, std::uint64_t offset, std::size_t count) {
  Read read;
  read.bytes.resize(count);
  std::size_t got = 0;
  // One pread may give less than it was asked for, so this goes on until the count is reached, the
  // file ends or a read fails. Asked for 10 bytes from one byte before the end, it returns 1 byte
  // and error 0.
  while (got < count) {
    const ssize_t n =
        pread(fd, read.bytes.data() + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      read.error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Without this the unread rest of the buffer would stay as zero bytes and spoil every
  // comparison.
  read.bytes.resize(got);
  return read;
}

// An open file, closed however the test ends: a file left open would keep
// its mount from being undone.
class OpenFile {
 public:
  // A failed open leaves -1, which the caller tests through the conversion to int; the destructor
  // then closes nothing.
  explicit OpenFile(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time, by when the number may belong to another
  // file.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  operator int() const { return fd_; }

 private:
  int fd_;
};

Read ReadWhole(const fs::path& path) {
  const OpenFile fd(path);
  if (fd < 0) return {errno, {}};
  // The count is an upper bound, far above the members read whole in these tests; a longer file
  // would come back cut at 64 MiB. The buffer is that large until ReadAt trims it.
  Read read = ReadAt(fd, 0, 64 * 1024 * 1024);
  return read;
}

// The kernel keeps what it has read of a mounted file; this forgets it, so
// that the next reads reach the mount again.
void ForgetPages(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

// Holds the scratch directory with the archives, the mountpoint and the mount's error output. A
// test keeps its MountProcess in a local variable, which is destroyed before this fixture's
// directory_, so the mount goes before the directory that holds its mountpoint.
class QxfMount : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no test tries to mount where it cannot be
  // done.
  void SetUp() override {
    if (!QXF_WITH_MOUNT) GTEST_SKIP() << "qxf was built without FUSE (libfuse3-dev)";
    if (const std::string why = WhyNoMounts(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directory(Mountpoint());
  }

  fs::path Mountpoint() const { return directory_.Path() / "mnt"; }
  fs::path At(const std::string& relative) const { return Mountpoint() / relative; }
  void Put(const std::string& name, const writer::Archive& archive) const {
    directory_.Put(name, writer::WriteArchive(archive));
  }

  // `qxf mount -f ARGUMENTS... MOUNTPOINT`, archives named from the scratch
  // directory.
  std::unique_ptr<MountProcess> Mount(std::vector<std::string> arguments) const {
    // Mount({"A.QXF", "-o", "cache=200K"}) runs mount -f SCRATCH/A.QXF -o cache=200K SCRATCH/mnt:
    // only arguments that end in .QXF get the directory put before them, and the mountpoint goes
    // last.
    std::vector<std::string> all = {"mount", "-f"};
    for (std::string& argument : arguments) {
      if (argument.ends_with(".QXF")) argument = (directory_.Path() / argument).string();
      all.push_back(argument);
    }
    all.push_back(Mountpoint().string());
    auto mounted = std::make_unique<MountProcess>(QXF_EXECUTABLE, all, Mountpoint(),
                                                  directory_.Path() / "errors.txt");
    // ASSERT_TRUE needs a function that returns void, so a failed mount is only noted here and the
    // test that called must assert Mounted() itself before it reads anything.
    EXPECT_TRUE(mounted->Mounted()) << mounted->Errors();
    return mounted;
  }

  // A set takes the directory's order out of the comparison; directory_iterator already leaves out
  // "." and "..".
  std::set<std::string> Listed(const fs::path& directory) const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  ScratchDirectory directory_;
};

// Chosen for their extremes: text of many cycles, noise that LZW cannot shrink, no bytes, one
// byte, and stored data. In the run of zeros each LZW string can be a byte longer than the one
// before, so few codes stand for very many bytes.
std::vector<Member> AssortedMembers() {
  return {
      Member("README.TXT", WordText(5'000, 1)),
      Lzw("BIG.TXT", WordText(3'000'000, 2)),
      Lzw("NOISE.BIN", RandomBytes(200'000, 3)),
      Lzw("EMPTY.TXT", ""),
      Lzw("ONE.TXT", "x"),
      Lzw("ZEROS.DAT", std::string(2'500'000, '\0')),
      Member("STORED.BIN", RandomBytes(300'000, 4)),
  };
}

TEST_F(QxfMount, ShowsEveryMemberAsQxfCatGivesIt) {
  writer::Archive archive("Games of 1992\r\nand more\r\n", AssortedMembers());
  archive.members[1].date = writer::DosDate(1994, 7, 3);
  // DOS times count seconds in twos, so 23:59:58 is the last time of day they can hold.
  archive.members[1].time = writer::DosTime(23, 59, 58);
  Put("A.QXF", archive);
  const auto mounted = Mount({"A.QXF", "-j", "3"});
  ASSERT_TRUE(mounted->Mounted());

  std::set<std::string> names;
  for (const Member& member : archive.members) names.insert(member.name);
  EXPECT_EQ(Listed(Mountpoint()), names);
  for (const Member& member : archive.members) {
    SCOPED_TRACE(member.name);
    const ProgramResult cat =
        RunProgram(QXF_EXECUTABLE, {"cat", "A.QXF", member.name}, "", directory_.Path());
    ASSERT_EQ(cat.exitCode, 0) << cat.errors;
    const Read read = ReadWhole(At(member.name));
    ASSERT_EQ(read.error, 0);
    // EXPECT_TRUE rather than EXPECT_EQ, so that a failure does not print megabytes of contents.
    EXPECT_TRUE(read.bytes == cat.output && read.bytes == member.contents);
    struct stat attributes = {};
    ASSERT_EQ(stat(At(member.name).c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_size, static_cast<off_t>(member.contents.size()));
    // The whole mode is compared, so a write or execute bit for anyone would fail as surely as a
    // wrong file type.
    EXPECT_EQ(attributes.st_mode, S_IFREG | 0444);
    EXPECT_EQ(attributes.st_mtime,
              platform::TimeFromDosDateTime(platform::DosDateTime{member.date, member.time}));
  }
  // The comment, on the root only; no .comment file unless asked.
  char comment[100] = {};
  const ssize_t length =
      getxattr(Mountpoint().c_str(), "user.qxf.comment", comment, sizeof comment);
  // getxattr gives the length without a terminator, or -1 when it fails; the -1 becomes an empty
  // string here, which differs from the comment, rather than a huge size.
  EXPECT_EQ(std::string(comment, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
            archive.comment);
  EXPECT_LT(getxattr(At("BIG.TXT").c_str(), "user.qxf.comment", comment, sizeof comment), 0);
  EXPECT_FALSE(fs::exists(At(".comment")));
  // Nothing can be written.
  EXPECT_LT(open(At("README.TXT").c_str(), O_WRONLY), 0);
  EXPECT_EQ(mounted->Unmount(), 0);
  EXPECT_EQ(mounted->WaitForExit(10), 0);
}

TEST_F(QxfMount, ReadsAtAnyOffsetMatchTheMember) {
  // Words give long strings and noise gives short ones, so the cycles near the end cover far fewer
  // bytes than those before them.
  const std::string text = WordText(2'000'000, 5) + RandomBytes(100'000, 6);
  const std::vector<std::uint64_t> starts = CycleStarts(writer::LzwCodes(text));
  // Guards the test itself: if the text fitted in a few cycles, the reads below would cross too
  // few boundaries to show anything.
  ASSERT_GT(starts.size(), 20u);
  Put("A.QXF", writer::Archive("", {Lzw("BIG.TXT", text), Member("STORED.BIN", text)}));
  // A cache of a few cycles: most reads decode again.
  const auto mounted = Mount({"A.QXF", "-o", "cache=200K"});
  ASSERT_TRUE(mounted->Mounted());
  std::mt19937 random(7);
  for (const char* name : {"BIG.TXT", "STORED.BIN"}) {
    SCOPED_TRACE(name);
    const OpenFile fd(At(name));
    ASSERT_GE(fd, 0);
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    for (std::uint64_t start : starts) {
      // The byte before each cycle, its first byte and its second. For the cycle at 0 the min
      // takes nothing off, since 0 - 1 would wrap to a huge offset.
      for (std::uint64_t at : {start - std::min<std::uint64_t>(start, 1), start, start + 1}) {
        reads.emplace_back(at, 1 + random() % 70'000);
      }
    }
    for (int i = 0; i < 300; ++i)
      reads.emplace_back(random() % text.size(), 1 + random() % 300'000);
    // Around the end of the file: the first of these reads gives one byte, the other two none, and
    // none of them is an error.
    reads.emplace_back(text.size() - 1, 10);
    reads.emplace_back(text.size(), 10);
    reads.emplace_back(text.size() + 5'000, 10);
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const auto [offset, count] = reads[i];
      // Dropping the pages at every tenth read makes later reads reach qxf, while those between
      // may also be met from the kernel's cache.
      if (i % 10 == 0) ForgetPages(fd);
      const Read read = ReadAt(fd, offset, count);
      ASSERT_EQ(read.error, 0) << "at " << offset;
      // substr throws when the offset is past the end, so those reads are given "" here. A count
      // that runs over the end is clipped, just as ReadAt's result is.
      const std::string expected = offset < text.size() ? text.substr(offset, count) : "";
      ASSERT_TRUE(read.bytes == expected) << "at " << offset << ", " << count << " bytes";
    }
  }
}

TEST_F(QxfMount, SeveralReadersAtOnceEachGetTheirBytes) {
  const std::string text = WordText(4'000'000, 8);
  Put("A.QXF", writer::Archive("", {Lzw("BIG.TXT", text), Lzw("OTHER.TXT", WordText(900'000, 9))}));
  const auto mounted = Mount({"A.QXF", "-o", "cache=300K", "-j", "4"});
  ASSERT_TRUE(mounted->Mounted());
  // Each thread writes only its own slot and the slots are read after the joins, so no lock is
  // needed. The vector must keep its size while the threads run.
  std::vector<std::string> failures(6);
  std::vector<std::thread> readers;
  for (unsigned r = 0; r < failures.size(); ++r) {
    // r is captured by value because the loop changes it while the threads are running.
    readers.emplace_back([&, r] {
      const OpenFile fd(At("BIG.TXT"));
      if (fd < 0) {
        failures[r] = "cannot open";
        return;
      }
      std::mt19937 random(r);
      // `at` moves on in every reader and so decides when each one stops. With about 50,000 bytes
      // a read, 4,000,000 bytes take some 80 rounds; 200 is only a ceiling.
      for (std::uint64_t at = 0, n = 0; at < text.size() && n < 200; ++n) {
        // Half of them read straight through, half anywhere.
        const std::uint64_t offset = r % 2 == 0 ? at : random() % text.size();
        const std::size_t count = 1 + random() % 100'000;
        if (n % 8 == 0) ForgetPages(fd);
        const Read read = ReadAt(fd, offset, count);
        if (read.error != 0 || read.bytes != text.substr(offset, count)) {
          failures[r] = "wrong bytes at " + std::to_string(offset);
          break;
        }
        at += count;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST_F(QxfMount, NamesAreShownAsListedAndTheRestUnderMappedNames) {
  // The number after "~" is the member's place in this list, counted from 1, so moving a row
  // changes the names expected. "/", ":" and "\" become "_". The second SAME.TXT would be
  // SAME.TXT~4, but the fifth member is stored under that very name and keeps it, so ~4 is added
  // once more.
  const std::vector<std::pair<std::string, std::string>> members = {
      // stored name, shown name
      {"A\x81.TXT", "A\xC3\xBC.TXT"},  // code page 437's u with diaeresis
      {"TAB\x01.TXT", "TAB\\x01.TXT"},
      {"SAME.TXT", "SAME.TXT"},
      {"SAME.TXT", "SAME.TXT~4~4"},  // the member after has the name ~4 of its own
      {"SAME.TXT~4", "SAME.TXT~4"},
      {"..", "..~6"},
      {"A/B", "A_B~7"},
      {"", "~8"},
      {"C:D\\E", "C_D_E~9"},
      {".", ".~10"},
      {".comment", ".comment~11"},
  };
  writer::Archive archive("the comment", {});
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The contents tell which member a name opens, so two names that were swapped would be caught
    // even though the listing is right.
    archive.members.push_back(Lzw(members[i].first, "member " + std::to_string(i + 1)));
  }
  Put("A.QXF", archive);
  // With this option the root has a .comment file of its own, so the member stored as .comment has
  // to give way and is shown as .comment~11.
  const auto mounted = Mount({"A.QXF", "-o", "comment"});
  ASSERT_TRUE(mounted->Mounted());
  std::set<std::string> shown = {".comment"};
  for (const auto& [stored, name] : members) shown.insert(name);
  EXPECT_EQ(Listed(Mountpoint()), shown);
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].second);
    EXPECT_EQ(ReadWhole(At(members[i].second)).bytes, "member " + std::to_string(i + 1));
  }
  EXPECT_EQ(ReadWhole(At(".comment")).bytes, "the comment");
}

TEST_F(QxfMount, SeveralArchivesHaveADirectoryEach) {
  fs::create_directory(directory_.Path() / "other");
  Put("A.QXF", writer::Archive("first", {Lzw("ONE.TXT", "one")}));
  Put("B.QXF", writer::Archive("", {Lzw("TWO.TXT", "two")}));
  Put("other/A.QXF", writer::Archive("", {Lzw("THREE.TXT", "three")}));
  const auto mounted = Mount({"A.QXF", "B.QXF", "other/A.QXF"});
  ASSERT_TRUE(mounted->Mounted());
  // Two archives have the same file name, so the later one gets its place among the arguments, the
  // third, added to it.
  EXPECT_EQ(Listed(Mountpoint()), (std::set<std::string>{"A.QXF", "B.QXF", "A.QXF~3"}));
  struct stat root = {};
  ASSERT_EQ(stat(Mountpoint().c_str(), &root), 0);
  // A directory has two links of its own, its name and its ".", and one more for the ".." of each
  // of the three directories in it.
  EXPECT_EQ(root.st_nlink, 2u + 3u);
  EXPECT_EQ(ReadWhole(At("A.QXF/ONE.TXT")).bytes, "one");
  EXPECT_EQ(ReadWhole(At("B.QXF/TWO.TXT")).bytes, "two");
  EXPECT_EQ(ReadWhole(At("A.QXF~3/THREE.TXT")).bytes, "three");
  char comment[16] = {};
  // 5 is the length of "first". An archive with an empty comment has no such attribute at all, as
  // the next check shows.
  EXPECT_EQ(getxattr(At("A.QXF").c_str(), "user.qxf.comment", comment, sizeof comment), 5);
  EXPECT_LT(getxattr(At("B.QXF").c_str(), "user.qxf.comment", comment, sizeof comment), 0);
}

// Outside the user namespace nothing is supported, so that ls -l, told so
// by its first file, asks no more; that answer never hides the comment.
TEST_F(QxfMount, ExtendedAttributesOutsideTheUserNamespaceAreNotSupported) {
  Put("A.QXF", writer::Archive("the comment", {Lzw("ONE.TXT", "one")}));
  const auto mounted = Mount({"A.QXF"});
  ASSERT_TRUE(mounted->Mounted());
  struct Case {
    const char* file;
    const char* name;
    int error;  // 0: the comment
  };
  // The order matters: the comment is asked for once more at the end, after all the refusals. The
  // names one step longer and shorter than user.qxf.comment show that only the whole name matches.
  const Case cases[] = {
      {"", "security.selinux", EOPNOTSUPP},
      {"ONE.TXT", "system.posix_acl_access", EOPNOTSUPP},
      {"ONE.TXT", "trusted.anything", EOPNOTSUPP},
      {"", "user.qxf.comment", 0},
      {"", "user.qxf.commentary", ENODATA},
      {"", "user.qxf", ENODATA},
      {"ONE.TXT", "user.qxf.comment", ENODATA},
      {"ONE.TXT", "security.selinux", EOPNOTSUPP},
      {"", "user.qxf.comment", 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::string(each.file) + " " + each.name);
    char value[32] = {};
    // Cleared so that an errno left by the case before cannot pass for this one's.
    errno = 0;
    const ssize_t length = getxattr(At(each.file).c_str(), each.name, value, sizeof value);
    if (each.error == 0) {
      EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
                "the comment");
    } else {
      EXPECT_LT(length, 0);
      EXPECT_EQ(errno, each.error);
    }
  }
}

TEST_F(QxfMount, NoxattrOffersNoExtendedAttributes) {
  Put("A.QXF", writer::Archive("the comment", {Lzw("ONE.TXT", "one")}));
  const auto mounted = Mount({"A.QXF", "-o", "noxattr,comment"});
  ASSERT_TRUE(mounted->Mounted());
  char comment[16] = {};
  // noxattr takes away even the comment's attribute, while the .comment file, asked for in the
  // same -o, still gives the text.
  EXPECT_LT(getxattr(Mountpoint().c_str(), "user.qxf.comment", comment, sizeof comment), 0);
  EXPECT_EQ(errno, EOPNOTSUPP);
  EXPECT_EQ(ReadWhole(At(".comment")).bytes, "the comment");
}

TEST_F(QxfMount, ADamagedCycleFailsOnlyForItsBytes) {
  const std::string text = WordText(1'500'000, 10);
  std::vector<std::uint16_t> codes = writer::LzwCodes(text);
  const std::vector<std::uint64_t> starts = CycleStarts(codes);
  const std::vector<std::uint32_t> lengths = LzwStringLengths(codes);
  constexpr std::size_t kDamaged = 3;
  // Code 300 of the cycle names no entry yet.
  std::uint64_t damageFrom = starts[kDamaged];
  // The codes before the bad one still decode, so the damage begins after the bytes of the cycle's
  // first 300 codes, not at the cycle's start.
  for (std::size_t i = 0; i < 300; ++i)
    damageFrom += lengths[kDamaged * archive::kLzwCodesPerCycle + i];
  // The next cycle decodes without anything from this one, so its first byte reads well again.
  const std::uint64_t damageTo = starts[kDamaged + 1];
  codes[kDamaged * archive::kLzwCodesPerCycle + 300] = 5'000;
  Member damaged = Lzw("BIG.TXT", text);
  damaged.data = writer::PackLzwCodes(codes);
  Put("A.QXF", writer::Archive("", {damaged, Lzw("AFTER.TXT", WordText(50'000, 11))}));
  const auto mounted = Mount({"A.QXF"});
  ASSERT_TRUE(mounted->Mounted());

  const OpenFile fd(At("BIG.TXT"));
  ASSERT_GE(fd, 0);
  constexpr std::uint64_t kPage = 4096;
  std::uint64_t failedPages = 0;
  for (std::uint64_t page = 0; page * kPage < text.size(); ++page) {
    const std::uint64_t from = page * kPage;
    const std::uint64_t to = std::min<std::uint64_t>(from + kPage, text.size());
    const Read read = ReadAt(fd, from, kPage);
    // Two half-open ranges overlap when each begins before the other ends. A page with a single
    // damaged byte fails as a whole, while a page that begins exactly at damageTo must read right.
    const bool touchesDamage = from < damageTo && to > damageFrom;
    if (touchesDamage) {
      ASSERT_EQ(read.error, EIO) << "page at " << from;
      ++failedPages;
    } else {
      ASSERT_EQ(read.error, 0) << "page at " << from;
      ASSERT_TRUE(read.bytes == text.substr(from, kPage)) << "page at " << from;
    }
  }
  EXPECT_GT(failedPages, 0u);
  EXPECT_EQ(ReadWhole(At("AFTER.TXT")).bytes, WordText(50'000, 11));
  // Grouped in thousands, as qxf shows numbers.
  auto grouped = [](std::uint64_t n) {
    std::string digits;
    // Works from the last digit, putting a comma in front of every three: 1234567 becomes
    // 1,234,567. The test on i lets 0 give "0" instead of nothing.
    for (std::size_t i = 0; n != 0 || i == 0; ++i, n /= 10) {
      if (i != 0 && i % 3 == 0) digits.insert(digits.begin(), ',');
      digits.insert(digits.begin(), static_cast<char>('0' + n % 10));
    }
    return digits;
  };

  // The message names the last unreadable byte, while damageTo is the first readable one after it,
  // hence the - 1.
  EXPECT_NE(mounted->Errors().find("A.QXF: BIG.TXT: damaged data: bytes " + grouped(damageFrom) +
                                   " to " + grouped(damageTo - 1) + " cannot be read"),
            std::string::npos)
      << mounted->Errors();
}

// Page by page: how far the member reads right, and that nothing reads after.
std::uint64_t ReadsRightUpTo(const fs::path& file, const std::string& member) {
  const OpenFile fd(file);
  std::uint64_t good = 0;
  bool failed = false;
  for (std::uint64_t from = 0; from < member.size(); from += 4096) {
    const Read read = ReadAt(fd, from, 4096);
    // After the first failure every page must fail: one that read well later would land in the
    // other branch and miss its EIO. The result is the end of the last good page, so with 100,000
    // bytes readable it is 98,304, the page from there on failing whole.
    if (read.error == 0 && !failed) {
      EXPECT_TRUE(read.bytes == member.substr(from, 4096)) << "page at " << from;
      good = from + read.bytes.size();
    } else {
      EXPECT_EQ(read.error, EIO) << "page at " << from;
      failed = true;
    }
  }
  return good;
}

TEST_F(QxfMount, AMemberCutShortFailsFromWhereItsDataEnds) {
  const std::string text = WordText(1'500'000, 16);
  const std::string noise = RandomBytes(300'000, 17);
  struct Case {
    const char* what;
    Member last;
    std::size_t cut;  // bytes of the last member's data left
    std::uint64_t from;
    std::uint64_t to;  // the first unreadable byte lies in [from, to]
  };
  const std::vector<Case> cases = {
      {"stored", Member("LAST.BIN", noise), 100'000, 100'000, 100'000},
      // Three whole cycles and a bit: their bytes, and perhaps a little more.
      {"LZW", Lzw("LAST.BIN", text), 3 * archive::kLzwCycleBytes + 700,
       CycleStarts(writer::LzwCodes(text))[3], CycleStarts(writer::LzwCodes(text))[4]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const writer::Archive archive("", {Member("FIRST.TXT", "first"), c.last});
    const std::string whole = writer::WriteArchive(archive);
    // The last member's data ends the file, so its length taken from the whole gives where it
    // starts.
    const std::size_t data = whole.size() - writer::EntryData(c.last).size();
    directory_.Put("A.QXF", whole.substr(0, data + c.cut));
    const auto mounted = Mount({"A.QXF"});
    ASSERT_TRUE(mounted->Mounted());
    const std::uint64_t good = ReadsRightUpTo(At("LAST.BIN"), c.last.contents);
    // Rounded down to a page, since the page where the data ends fails whole: 100,000 becomes
    // 98,304.
    EXPECT_GE(good, c.from / 4096 * 4096);
    EXPECT_LE(good, c.to);
    EXPECT_EQ(ReadWhole(At("FIRST.TXT")).bytes, "first");
    EXPECT_NE(mounted->Errors().find("A.QXF: LAST.BIN: damaged data: bytes "), std::string::npos)
        << mounted->Errors();
    // The next case writes A.QXF anew and mounts on the same directory, so this mount has to be
    // gone first.
    EXPECT_EQ(mounted->Unmount(), 0);
    EXPECT_EQ(mounted->WaitForExit(10), 0);
  }
}

TEST_F(QxfMount, AnArchiveThatChangesUnderneathGivesErrorsNotWrongBytes) {
  const std::string text = WordText(1'000'000, 12);
  const writer::Archive archive(
      "", {Lzw("FIRST.TXT", text), Member("SECOND.BIN", text), Lzw("THIRD.TXT", text)});
  const std::string bytes = writer::WriteArchive(archive);
  struct Case {
    const char* what;
    std::string now;  // the archive after the change
  };
  std::string rewritten = bytes;
  // The size stays the same, so this case shows that a change is noticed by more than the
  // archive's length. XOR with a value other than 0 changes each byte it touches.
  for (std::size_t at = 100; at < rewritten.size(); at += 1000) rewritten[at] ^= 0x55;
  const std::vector<Case> cases = {
      {"cut to a third", bytes.substr(0, bytes.size() / 3)},
      {"rewritten in place", rewritten},
      {"cut to nothing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    directory_.Put("A.QXF", bytes);
    const auto mounted = Mount({"A.QXF"});
    ASSERT_TRUE(mounted->Mounted());
    {
      const OpenFile fd(At("FIRST.TXT"));
      ASSERT_EQ(ReadAt(fd, 0, 1000).bytes, text.substr(0, 1000));
    }
    {
      // In place, as a program that rewrites a file does.
      std::ofstream out(directory_.Path() / "A.QXF",
                        std::ios::binary | std::ios::in | std::ios::out);
      out.write(c.now.data(), static_cast<std::streamsize>(c.now.size()));
    }
    fs::resize_file(directory_.Path() / "A.QXF", c.now.size());
    for (const char* name : {"FIRST.TXT", "SECOND.BIN", "THIRD.TXT"}) {
      const OpenFile fd(At(name));
      ASSERT_GE(fd, 0);
      // Pages read before the change could otherwise answer from the kernel's cache and hide the
      // error.
      ForgetPages(fd);
      const Read read = ReadAt(fd, 200'000, 300'000);
      EXPECT_EQ(read.error, EIO) << name;
    }
    EXPECT_NE(mounted->Errors().find("the archive has changed since it was mounted"),
              std::string::npos);
    EXPECT_EQ(mounted->Unmount(), 0);
    EXPECT_EQ(mounted->WaitForExit(10), 0);
  }
}

TEST_F(QxfMount, UnmountsWithAFileOpenOnlyOnceItIsClosed) {
  const std::string text = WordText(2'000'000, 13);
  Put("A.QXF", writer::Archive("", {Lzw("BIG.TXT", text)}));
  const auto mounted = Mount({"A.QXF"});
  ASSERT_TRUE(mounted->Mounted());
  {
    const OpenFile fd(At("BIG.TXT"));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadAt(fd, 0, 1000).bytes, text.substr(0, 1000));
    // Busy: the mount stays.
    EXPECT_NE(mounted->Unmount(), 0);
    EXPECT_TRUE(IsMountPoint(Mountpoint()));
    // Lazily: gone from the tree, the open file still reads.
    EXPECT_EQ(mounted->Unmount("-z"), 0);
    EXPECT_FALSE(IsMountPoint(Mountpoint()));
    EXPECT_EQ(ReadAt(fd, 1'000'000, 5000).bytes, text.substr(1'000'000, 5000));
    // -1 means that qxf is still running: the open file holds the detached mount until this block
    // ends and closes it.
    EXPECT_EQ(mounted->WaitForExit(0), -1);
  }
  // Closed: the mount ends.
  EXPECT_EQ(mounted->WaitForExit(10), 0);
}

TEST_F(QxfMount, InterruptUnmountsAForegroundMount) {
  Put("A.QXF", writer::Archive("", {Lzw("ONE.TXT", "one")}));
  const auto mounted = Mount({"A.QXF"});
  ASSERT_TRUE(mounted->Mounted());
  EXPECT_EQ(ReadWhole(At("ONE.TXT")).bytes, "one");
  kill(mounted->Pid(), SIGINT);
  // Status 0 shows that qxf handled the signal and ended in order, not that the signal killed it.
  EXPECT_EQ(mounted->WaitForExit(10), 0);
  EXPECT_FALSE(IsMountPoint(Mountpoint()));
}

TEST_F(QxfMount, GoesIntoTheBackgroundOnceMounted) {
  Put("A.QXF", writer::Archive("", {Lzw("ONE.TXT", "one")}));
  const ProgramResult result = RunProgram(QXF_EXECUTABLE, {"mount", "A.QXF", Mountpoint().string()},
                                          "", directory_.Path(), 10);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  // Checked without waiting: the command must not return before the mount is in place. No
  // MountProcess holds this mount, so the test undoes it with fusermount3 below.
  ASSERT_TRUE(IsMountPoint(Mountpoint()));
  EXPECT_EQ(ReadWhole(At("ONE.TXT")).bytes, "one");
  EXPECT_EQ(RunProgram("/usr/bin/fusermount3", {"-u", Mountpoint().string()}, "", directory_.Path())
                .exitCode,
            0);
  EXPECT_FALSE(IsMountPoint(Mountpoint()));
}

TEST_F(QxfMount, SalvageMountsTheMembersPastABrokenChain) {
  writer::Archive archive("", {Lzw("ONE.TXT", WordText(20'000, 14)), Member("TWO.TXT", "two"),
                               Member("THREE.TXT", "three")});
  // The chain breaks after the first member, so a plain mount still shows ONE.TXT and nothing
  // else.
  archive.members[0].next = 0x7FFF'0000;  // past the end of the file
  // Its size runs on into the member after it, which a salvage reads no
  // further than; the kernel reads it in one page, which fails as a whole.
  archive.members[1].size = 10;
  Put("A.QXF", archive);
  {
    const auto mounted = Mount({"A.QXF"});
    ASSERT_TRUE(mounted->Mounted());
    EXPECT_EQ(Listed(Mountpoint()), (std::set<std::string>{"ONE.TXT"}));
    EXPECT_NE(mounted->Errors().find("the chain of members breaks off"), std::string::npos);
  }
  const auto mounted = Mount({"A.QXF", "--salvage"});
  ASSERT_TRUE(mounted->Mounted());
  EXPECT_EQ(Listed(Mountpoint()), (std::set<std::string>{"ONE.TXT", "TWO.TXT", "THREE.TXT"}));
  EXPECT_EQ(ReadWhole(At("ONE.TXT")).bytes, WordText(20'000, 14));
  EXPECT_EQ(ReadWhole(At("THREE.TXT")).bytes, "three");
  EXPECT_EQ(ReadWhole(At("TWO.TXT")).error, EIO);
}

// A plain TEST, not one on the fixture, so it is not skipped where mounts cannot be made; it makes
// its own mnt and expects that nothing is ever mounted there.
TEST(QxfMountUsage, BadArgumentsAreUsageErrors) {
  ScratchDirectory directory;
  directory.Put("A.QXF", writer::WriteArchive(writer::Archive("", {Lzw("ONE.TXT", "one")})));
  directory.Put("NOT.QXF", "not an archive at all");
  fs::create_directory(directory.Path() / "mnt");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"mount", "A.QXF"}, "At least 2 required"},
      {{"mount", "-o", "cache=lots", "A.QXF", "mnt"}, "-o cache=lots: SIZE is a number"},
      {{"mount", "-o", "comment,rw", "A.QXF", "mnt"}, "-o rw: not an option of mount"},
      {{"mount", "-", "mnt"}, "cannot mount standard input"},
      {{"mount", "A.QXF", "missing"}, "missing: cannot mount on it"},
      {{"mount", "A.QXF", "A.QXF"}, "A.QXF: cannot mount on it: not a directory"},
      {{"mount", "A.QXF", "NOT.QXF", "mnt"}, "NOT.QXF: not a .QXF archive"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = RunProgram(QXF_EXECUTABLE, c.arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 2) << c.message;
    // Only a part of each message is looked for, so the words around it may change without
    // breaking the test.
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
  }
  EXPECT_FALSE(IsMountPoint(directory.Path() / "mnt"));
}

}  // namespace
}  // namespace briskout::testing
