// The parallel decoding of one large LZW member, checked against the
// decoding in order: the same bytes reach the sink, the same status comes
// back, the member is finished or not alike; with 1, 2 and 8 threads, on
// good members, damaged ones, ones cut short, and a read that fails. Then
// the real program, whose files, output, messages and exit status must not
// depend on -j. The same for a salvage, whose cycles are decoded ahead on
// the threads: every member it finds comes out as the salvage in order
// has it, whatever bytes were lost, added or damaged.
#include "archive/parallel_expand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/expansion_memory.h"
#include "archive/lzw_cycles.h"
#include "archive/reader.h"
#include "archive/salvage.h"
#include "archive/watched_dos.h"
#include "tests/support/archive_layout.h"
#include "tests/support/fake_dos.h"
#include "tests/support/lzw_strings.h"
#include "tests/support/qxf_run.h"
#include "tests/support/sample_data.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout::testing {
namespace {

using archive::StatusCode;
using writer::Archive;
using writer::kLzwMethodByte;
using writer::Member;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// The in-memory platform with one bad byte in the archive: a read that
// would take it fails, like a bad sector. With `atOffsets`, it also reads at
// an offset, as the workers of a host platform read their own code bytes.
class BadByteDos : public FakeDos {
 public:
  std::optional<std::uint64_t> badByte;
  bool atOffsets = false;
  std::atomic<std::uint64_t> bytesRead = 0;

  bool ReadAt(Handle, std::uint64_t offset, void* buffer, std::uint32_t count,
              std::uint32_t& got) override {
    got = 0;
    if (!atOffsets || (badByte && offset <= *badByte && *badByte < offset + count)) return false;
    const std::string& bytes = archive_->bytes;
    if (offset < bytes.size()) {
      got = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bytes.size() - offset));
      std::memcpy(buffer, bytes.data() + offset, got);
    }
    bytesRead += got;
    return true;
  }

  bool OpenForReading(std::string_view path, Handle& handle) override {
    if (!FakeDos::OpenForReading(path, handle)) return false;
    positions_[handle] = 0;
    archive_ = &FileAt("A.QXF");
    return true;
  }
  bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& got) override {
    std::uint64_t& at = positions_[handle];
    if (badByte && at <= *badByte && *badByte < at + count) {
      got = 0;
      return false;
    }
    if (!FakeDos::Read(handle, buffer, count, got)) return false;
    at += got;
    bytesRead += got;
    return true;
  }
  // As the host platform tells it of a file.
  bool FileSize(Handle, std::uint64_t& size) override {
    size = FileAt("A.QXF").bytes.size();
    return true;
  }
  bool Seek(Handle handle, std::int64_t offset, platform::SeekOrigin origin) override {
    if (!FakeDos::Seek(handle, offset, origin)) return false;
    std::uint64_t& at = positions_[handle];
    at = static_cast<std::uint64_t>(
        (origin == platform::SeekOrigin::Start ? 0 : static_cast<std::int64_t>(at)) + offset);
    return true;
  }

 private:
  std::map<Handle, std::uint64_t> positions_;
  const File* archive_ = nullptr;
};

// What reaches the sink, and whether the member was finished.
struct Result {
  StatusCode status = 99;
  std::string bytes;
  std::optional<platform::DosDateTime> finished;
  friend bool operator==(const Result&, const Result&) = default;
};

// With `slow`, each write waits a little before it takes the bytes, so
// that workers that were handed the memory they lie in too early overwrite
// them first.
class RecordingSink : public archive::OutputSink {
 public:
  explicit RecordingSink(Result& result, bool slow = false) : result_(result), slow_(slow) {}
  StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    if (slow_) std::this_thread::sleep_for(std::chrono::microseconds(200));
    result_.bytes.append(reinterpret_cast<const char*>(bytes), count);
    return archive::kSuccess;
  }
  StatusCode Finish(platform::DosDateTime stamp) override {
    result_.finished = stamp;
    return archive::kSuccess;
  }

 private:
  Result& result_;
  bool slow_;
};

// `bytes` as A.QXF on the in-memory platform, open in a reader.
struct OpenArchive {
  OpenArchive(const std::string& bytes, std::optional<std::uint64_t> badByte, bool atOffsets)
      : watched(dos, record), reader(watched) {
    dos.PutFile("A.QXF", bytes);
    dos.badByte = badByte;
    dos.atOffsets = atOffsets;
    EXPECT_EQ(reader.Open("A.QXF"), 0);
  }
  BadByteDos dos;
  archive::CriticalErrorRecord record;
  archive::WatchedDos watched;
  archive::Reader reader;
};

// Expands the first member of `archiveBytes`: in order without `parallel`.
Result Expand(const std::string& archiveBytes, archive::ParallelExpander* parallel,
              std::optional<std::uint64_t> badByte = std::nullopt,
              std::uint64_t* bytesRead = nullptr, bool atOffsets = false) {
  OpenArchive open(archiveBytes, badByte, atOffsets);
  archive::Reader& reader = open.reader;
  Result result;
  EXPECT_EQ(reader.NextEntry(), 0);
  archive::ExpansionMemory memory;
  RecordingSink sink(result);
  result.status =
      parallel == nullptr ? reader.Expand(memory, sink) : parallel->Expand(reader, memory, sink);
  if (bytesRead != nullptr) *bytesRead = open.dos.bytesRead;
  return result;
}

// A member whose code `at` is one that no entry has yet.
Member WithUndefinedCode(const std::string& contents, std::vector<std::uint16_t> codes,
                         std::size_t at) {
  codes.at(at) = static_cast<std::uint16_t>(256 + at % archive::kLzwCodesPerCycle);
  Member member("BAD.DAT", contents, kLzwMethodByte);
  member.data = writer::PackLzwCodes(codes);
  return member;
}
Member WithUndefinedCode(const std::string& contents, std::size_t at) {
  return WithUndefinedCode(contents, writer::LzwCodes(contents), at);
}

std::string Text(std::size_t count) { return WordText(count, 5); }

struct Case {
  const char* what;
  std::vector<Member> members;  // the first is expanded
  StatusCode status = 0;        // in order; 0: the first `size` bytes of the contents
  std::size_t cut = 0;          // the archive loses this many bytes at its end
  std::optional<std::uint64_t> badByte = std::nullopt;
};

std::vector<Case> Cases() {
  const Member after("AFTER.TXT", "the member after");
  const std::string text = Text(kMiB);
  const std::string mixed = RandomBytes(300 * kKiB, 3) + Text(700 * kKiB);
  Member endsInString("Z.DAT", Text(300 * kKiB) + std::string(200 * kKiB, 'z'), kLzwMethodByte);
  endsInString.size = static_cast<std::uint32_t>(endsInString.contents.size() - 30'000);
  Member longer("LONG.DAT", text, kLzwMethodByte);
  longer.size = static_cast<std::uint32_t>(text.size() + 5'000);
  const std::size_t headerBytes = 6 + 13 + 9;  // the archive header, the entry's up to its data
  return {
      {"420 KiB of zeros", {Member("Z.DAT", std::string(420 * kKiB, '\0'), kLzwMethodByte), after}},
      {"1 MiB of text", {Member("T.TXT", text, kLzwMethodByte), after}},
      {"256 KiB of random bytes", {Member("R.BIN", RandomBytes(256 * kKiB, 4), kLzwMethodByte)}},
      {"a size that ends inside a string", {endsInString, after}},
      {"12 MiB of zeros and text: cycles with more output than a batch holds",
       {Member("Z.DAT",
               std::string(12 * kMiB, '\0') + Text(300 * kKiB) + std::string(9 * kMiB, 'y'),
               kLzwMethodByte),
        after}},
      {"34,000,000 zeros: a whole cycle of the longest strings, and more",
       {Member("Z.DAT", std::string(34'000'000, '\0'), kLzwMethodByte), after}},
      {"a damaged cycle in the middle", {WithUndefinedCode(mixed, 5 * 7'936 + 1'234), after}, -4},
      {"a damaged first code of a cycle", {WithUndefinedCode(text, 9 * 7'936), after}, -4},
      {"the archive ends inside the member", {Member("T.TXT", text, kLzwMethodByte)}, -4, 60'000},
      {"a size beyond the codes: decoding runs on into the next entry", {longer, after}, -4},
      {"a read that fails in the middle",
       {Member("T.TXT", text, kLzwMethodByte), after},
       -4,
       0,
       headerBytes + 7 + 150'000},
  };
}

TEST(ParallelExpand, GivesWhatDecodingInOrderGives) {
  // Each serves every case in turn, as it serves every member of a run.
  std::map<unsigned, std::unique_ptr<archive::ParallelExpander>> expanders;
  for (const unsigned jobs : {1u, 2u, 8u}) {
    expanders[jobs] = std::make_unique<archive::ParallelExpander>(jobs);
  }
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::string bytes = writer::WriteArchive(Archive("", c.members));
    bytes.resize(bytes.size() - c.cut);
    const Result inOrder = Expand(bytes, nullptr, c.badByte);
    const Member& member = c.members.front();
    const std::uint32_t size =
        member.size.value_or(static_cast<std::uint32_t>(member.contents.size()));
    ASSERT_EQ(inOrder.status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(inOrder.bytes == member.contents.substr(0, size));
    } else {
      // Some of the member is written, not all.
      EXPECT_GT(inOrder.bytes.size(), 0u);
      EXPECT_LT(inOrder.bytes.size(), size);
    }
    for (const auto& [jobs, expander] : expanders) {
      // The code bytes read by the writer, or by each worker at its offset.
      for (const bool atOffsets : {false, true}) {
        SCOPED_TRACE(std::to_string(jobs) + (atOffsets ? " threads, reading at offsets" : ""));
        std::uint64_t bytesRead = 0;
        const Result parallel = Expand(bytes, expander.get(), c.badByte, &bytesRead, atOffsets);
        // A member that decodes is read once, not decoded again in order.
        if (c.status == 0) {
          EXPECT_LT(bytesRead, bytes.size() + 1'000);
        }
        EXPECT_EQ(parallel.status, inOrder.status);
        EXPECT_EQ(parallel.bytes.size(), inOrder.bytes.size());
        EXPECT_TRUE(parallel == inOrder);
      }
    }
  }
}

// Decoding in order holds back up to 6,688 bytes when it stops short, as
// many as its write rhythm leaves: damage at many places meets each amount.
TEST(ParallelExpand, WritesWhatDecodingInOrderWritesBeforeDamage) {
  const std::string contents = RandomBytes(200 * kKiB, 6) + Text(2 * kMiB);
  const std::vector<std::uint16_t> codes = writer::LzwCodes(contents);
  archive::ParallelExpander expander(3);
  for (std::size_t at = 4 * 7'936 + 17; at < 11 * 7'936; at += 1'999) {
    SCOPED_TRACE(at);
    const std::string bytes = writer::WriteArchive(
        Archive("", {WithUndefinedCode(contents, codes, at), Member("AFTER.TXT", "after")}));
    const Result inOrder = Expand(bytes, nullptr);
    ASSERT_EQ(inOrder.status, -4);
    EXPECT_TRUE(Expand(bytes, &expander) == inOrder);
  }
}

// -j takes 1 to 256 threads.
TEST(ParallelExpand, JobsOutsideTheirRangeAreAUsageError) {
  ScratchDirectory scratch;
  scratch.Put("A.QXF", writer::WriteArchive(Archive("", {Member("A.TXT", "a")})));
  for (const char* jobs : {"0", "257", "x"}) {
    SCOPED_TRACE(jobs);
    const ProgramResult result = RunQxf({"test", "-j", jobs, "A.QXF"}, "", scratch.Path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errors.find("--jobs"), std::string::npos);
  }
  EXPECT_EQ(RunQxf({"test", "-j", "256", "A.QXF"}, "", scratch.Path()).exitCode, 0);
}

// A run of the program, and the files it left (the archives left out).
struct ProgramRun {
  ProgramResult result;
  std::map<std::string, std::string> files;
};

// Runs `command` in a scratch directory holding `archives`, once with each
// of `jobs` after its first word (an empty one: no -j): every run must do
// what the first did, which is given back.
ProgramRun RunAlike(const std::vector<std::string>& command,
                    const std::map<std::string, std::string>& archives,
                    const std::vector<std::string>& jobs) {
  std::optional<ProgramRun> first;
  for (const std::string& each : jobs) {
    SCOPED_TRACE(each);
    ScratchDirectory scratch;
    for (const auto& [name, bytes] : archives) scratch.Put(name, bytes);
    std::vector<std::string> arguments = command;
    if (!each.empty()) arguments.insert(arguments.begin() + 1, {"-j", each});
    ProgramRun run{RunQxf(arguments, "", scratch.Path()), scratch.Files()};
    for (const auto& [name, bytes] : archives) run.files.erase(name);
    if (!first) {
      first = std::move(run);
      continue;
    }
    EXPECT_EQ(run.result.exitCode, first->result.exitCode);
    EXPECT_EQ(run.result.errors, first->result.errors);
    EXPECT_TRUE(run.result.output == first->result.output);
    EXPECT_TRUE(run.files == first->files);
  }
  return *first;
}

// The program: what it writes, says and exits with is the same whatever -j
// asks for, and the same as decoding in order (-j 1).
TEST(ParallelExpand, TheProgramDoesTheSameOnAnyNumberOfThreads) {
  const std::string text = Text(3 * kMiB);
  const std::string mixed = RandomBytes(400 * kKiB, 8) + Text(kMiB);
  const std::vector<Member> members = {
      Member("GOOD.TXT", text, kLzwMethodByte),
      WithUndefinedCode(mixed, 6 * 7'936 + 99),
      Member("LAST.DAT", Text(2 * kMiB) + RandomBytes(kMiB, 9), kLzwMethodByte),
  };
  std::string cut = writer::WriteArchive(Archive("", members));
  cut.resize(cut.size() - 300'000);
  const std::map<std::string, std::string> archives = {
      {"A.QXF", writer::WriteArchive(Archive("", members))}, {"CUT.QXF", cut}};
  const std::vector<std::vector<std::string>> commands = {
      {"test", "A.QXF"},
      {"test", "CUT.QXF"},
      {"cat", "A.QXF", "GOOD.TXT", "BAD.DAT", "LAST.DAT"},
      {"cat", "CUT.QXF", "*"},
      {"x", "A.QXF", "-C", "out"},
      {"x", "CUT.QXF", "-C", "out"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    ProgramRun inOrder = RunAlike(command, archives, {"1", "2", "8", ""});
    EXPECT_EQ(inOrder.result.exitCode, 1);
    EXPECT_NE(inOrder.result.errors.find("damaged data: the code stream"), std::string::npos);
    if (command[0] == "x" && command[1] == "A.QXF") {
      EXPECT_TRUE(inOrder.files["out/GOOD.TXT"] == text);
      EXPECT_TRUE(inOrder.files["out/LAST.DAT"] == members[2].contents);
    }
  }
}

// What a salvage made of one member it found.
struct Salvaged {
  std::uint64_t entry = 0;
  Result result;  // the expansion's status, bytes, and whether it was finished
  std::uint64_t written = 0;
  std::uint64_t clean = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> damage;
  bool endsEarly = false;
  bool runsLong = false;
  std::uint64_t lastCycle = 0;
  friend bool operator==(const Salvaged&, const Salvaged&) = default;
};

// A salvage of the whole archive as qxf extract makes it, each member
// expanded and settled; with `parallel`, every LZW member's cycles are
// decoded ahead on its threads.
std::vector<Salvaged> SalvageAll(const std::string& archiveBytes,
                                 archive::ParallelExpander* parallel,
                                 std::optional<std::uint64_t> badByte) {
  OpenArchive open(archiveBytes, badByte, true);
  archive::Reader& reader = open.reader;
  archive::ExpansionMemory memory;
  std::vector<Salvaged> found;
  archive::SalvageWalk walk(reader, archiveBytes.size());
  walk.SettleAfterExpanding();
  for (int step = 0; step < 100; ++step) {
    bool reached = false;
    if (walk.Next(reached) != 0 || !reached) return found;
    for (bool moved = true; moved;) {
      Salvaged& member = found.emplace_back();
      member.entry = reader.EntryOffset();
      RecordingSink sink(member.result, parallel != nullptr);
      archive::SalvagedData data;
      member.result.status = archive::ExpandSalvaging(reader, memory, sink, walk.Bounds(), data,
                                                      parallel ? &parallel->Ahead() : nullptr);
      member.written = data.written;
      member.clean = data.clean;
      for (const auto& range : data.damage) member.damage.emplace_back(range.from, range.to);
      member.endsEarly = data.endsEarly;
      member.runsLong = data.runsLong;
      member.lastCycle = data.lastCycle;
      if (member.result.status != 0 || walk.Settle(data, moved) != 0) return found;
    }
  }
  ADD_FAILURE() << "the walk did not end";
  return found;
}

struct DamagedArchive {
  const char* what;
  std::string bytes;
  std::optional<std::uint64_t> badByte = std::nullopt;
};

// A large LZW member between small ones, damaged in every way that moves
// a cycle's start or ends the data, and at the first codes of cycles.
std::vector<DamagedArchive> DamagedArchives() {
  const std::string mixed = RandomBytes(100 * kKiB, 21) + Text(1'100 * kKiB);
  const std::vector<std::uint16_t> codes = writer::LzwCodes(mixed);
  auto with = [&](Member big) {
    return writer::WriteArchive(Archive(
        "", {Member("A.TXT", "alpha"), std::move(big), Member("S.BIN", RandomBytes(5'000, 22)),
             Member("SMALL.TXT", Text(30 * kKiB), kLzwMethodByte), Member("Z.TXT", "zed")}));
  };
  const Member big("BIG.DAT", mixed, kLzwMethodByte);
  const std::string intact = with(big);
  const std::uint64_t data = DataOffset(intact, 1);
  auto cycle = [&](std::uint64_t k) { return data + k * archive::kLzwCycleBytes; };
  auto undefinedAt = [&](std::size_t code) { return with(WithUndefinedCode(mixed, codes, code)); };
  auto changed = [&](const std::function<void(std::string&)>& change) {
    std::string bytes = intact;
    change(bytes);
    return bytes;
  };
  Member small = big;
  small.size = static_cast<std::uint32_t>(mixed.size() - 200'000);
  Member large = big;
  large.size = static_cast<std::uint32_t>(mixed.size() + 100'000);
  // A size that ends with the string before an undefined code.
  const std::size_t undefined = 10 * archive::kLzwCodesPerCycle + 500;
  Member beforeDamage = WithUndefinedCode(mixed, codes, undefined);
  const std::vector<std::uint32_t> lengths = LzwStringLengths(codes);
  beforeDamage.size = std::accumulate(lengths.begin(), lengths.begin() + undefined, 0u);
  const std::uint32_t perCycle = archive::kLzwCodesPerCycle;
  return {
      {"undamaged", intact},
      {"an undefined code inside a cycle", undefinedAt(7 * perCycle + 1'234)},
      {"an undefined first code of a cycle", undefinedAt(9 * perCycle)},
      {"an undefined last code of a cycle's first three blocks", undefinedAt(11 * perCycle + 767)},
      {"an undefined first code after them", undefinedAt(12 * perCycle + 768)},
      {"bytes lost inside a cycle",
       changed([&](std::string& bytes) { bytes.erase(cycle(5) + 3'000, 1'000); })},
      {"random bytes added before a cycle",
       changed([&](std::string& bytes) { bytes.insert(cycle(6), RandomBytes(700, 23)); })},
      {"zeros added before a cycle",
       changed([&](std::string& bytes) { bytes.insert(cycle(6), std::string(1'000, '\0')); })},
      {"a cycle's first block added before a cycle, then codes named by nothing",
       changed([&](std::string& bytes) {
         bytes.insert(cycle(8), intact.substr(cycle(3), 288) + std::string(320, '\xFF'));
       })},
      {"a bad sector over a cycle's start",
       WithNoise(intact, 1, 10 * archive::kLzwCycleBytes - 100, 24)},
      {"the archive cut short inside the member", intact.substr(0, cycle(20) + 5'000)},
      {"a size too small", with(small)},
      {"a size too large", with(large)},
      {"a size that ends where an undefined code follows", with(beforeDamage)},
      {"the member marked the last", changed([&](std::string& bytes) {
         bytes.replace(EntryOffsets(intact)[1], 4, std::string(4, '\0'));
       })},
      {"cycles with more output than a batch holds",
       with(Member("Z.DAT", std::string(12 * kMiB, '\0') + Text(300 * kKiB), kLzwMethodByte))},
      {"a read that fails", intact, cycle(15) + 77},
  };
}

TEST(ParallelExpand, ASalvageGetsWhatTheSalvageInOrderGets) {
  std::map<unsigned, std::unique_ptr<archive::ParallelExpander>> expanders;
  for (const unsigned jobs : {1u, 2u, 8u}) {
    expanders[jobs] = std::make_unique<archive::ParallelExpander>(jobs);
  }
  for (const DamagedArchive& damaged : DamagedArchives()) {
    SCOPED_TRACE(damaged.what);
    const std::vector<Salvaged> inOrder = SalvageAll(damaged.bytes, nullptr, damaged.badByte);
    ASSERT_GE(inOrder.size(), 2u);
    for (const auto& [jobs, expander] : expanders) {
      SCOPED_TRACE(std::to_string(jobs) + " threads");
      const std::vector<Salvaged> ahead =
          SalvageAll(damaged.bytes, expander.get(), damaged.badByte);
      ASSERT_EQ(ahead.size(), inOrder.size());
      for (std::size_t i = 0; i < ahead.size(); ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        EXPECT_EQ(ahead[i].result.status, inOrder[i].result.status);
        EXPECT_EQ(ahead[i].written, inOrder[i].written);
        EXPECT_EQ(ahead[i].damage, inOrder[i].damage);
        EXPECT_TRUE(ahead[i] == inOrder[i]);
      }
    }
  }
}

// The program's salvage: its files, messages, JSON and exit status are
// those of -j 1.
TEST(ParallelExpand, TheProgramSalvagesAlikeOnAnyNumberOfThreads) {
  for (const DamagedArchive& damaged : DamagedArchives()) {
    if (damaged.badByte) continue;
    SCOPED_TRACE(damaged.what);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"x", "--salvage", "A.QXF", "-C", "out"},
          std::vector<std::string>{"test", "--salvage", "--json", "A.QXF"}}) {
      SCOPED_TRACE(command[0]);
      RunAlike(command, {{"A.QXF", damaged.bytes}}, {"1", "3"});
    }
  }
}

// An archive on standard input cannot be read at the offsets of its cycles:
// a large LZW member last of all, read from a pipe, is decoded in order,
// whatever -j says.
TEST(ParallelExpand, AnArchiveFromAPipeIsDecodedInOrder) {
  const std::string text = Text(2 * kMiB);
  const std::string archive = writer::WriteArchive(
      Archive("", {Member("FIRST.TXT", "first"), Member("LAST.TXT", text, kLzwMethodByte)}));
  ScratchDirectory scratch;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"test", "-j", "4", "-"},
        std::vector<std::string>{"cat", "-j", "4", "-", "LAST.TXT"}}) {
    SCOPED_TRACE(command[0]);
    const ProgramResult result = RunProgram(QXF_EXECUTABLE, command, archive, scratch.Path());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    if (command[0] == "cat") {
      EXPECT_TRUE(result.output == text);
    }
  }
}

}  // namespace
}  // namespace briskout::testing
