// Every I/O operation of an extraction failed in turn. A clean run of a
// representative archive gives the operations; then each occurrence of each
// kind is made to fail, come back short or raise a device error, and the
// run must end with the status the failure tables give, leave no handle
// open, keep every file finished before the failure intact with its date,
// and issue nothing but the closes of the clean-up after the failing call.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "tests/support/unpack_all.h"
#include "writer/archive_writer.h"

namespace briskout {
namespace {

using archive::Library;
using archive::StatusCode;
using platform::DosDateTime;
using platform::Handle;
using testing::FakeDos;
using writer::Archive;
using writer::DosDate;
using writer::DosTime;
using writer::Member;
using Op = FakeDos::Op;
using Kind = FakeDos::FaultKind;

std::string Text(std::size_t count) {
  std::string text;
  for (unsigned i = 0; text.size() < count; ++i) {
    text += "line " + std::to_string(i % 97) + " of the sweep text\r\n";
  }
  text.resize(count);
  return text;
}

std::string Pattern(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  return bytes;
}

// Stored and LZW entries, a comment, a stored entry of three chunks and an
// LZW entry written in several pieces.
std::vector<Member> Members() {
  return {
      Member("STORED.TXT", Text(500), DosDate(1991, 2, 3), DosTime(4, 5, 6)),
      Member("LZW.TXT", Text(30'000), DosDate(1992, 3, 4), DosTime(5, 6, 8),
             writer::kLzwMethodByte),
      Member("BIG.BIN", Pattern(85'000), DosDate(1993, 4, 5), DosTime(6, 7, 10)),
      Member("LAST", "the last entry, coded", DosDate(1994, 5, 6), DosTime(7, 8, 12),
             writer::kLzwMethodByte),
  };
}

const char* OpName(Op op) {
  switch (op) {
    case Op::Open: return "open";
    case Op::Create: return "create";
    case Op::Read: return "read";
    case Op::Write: return "write";
    case Op::Seek: return "seek";
    case Op::Close: return "close";
    case Op::GetDateTime: return "get date";
    case Op::SetDateTime: return "set date";
  }
  return "?";
}

// How one run calls the library: UNPACKALL into an empty directory, or
// UNPACKNEWER (missing or newer) over files in the way, one older and one
// newer than its entry.
struct Scenario {
  bool newer;
  std::map<std::string, std::string> inTheWay;
};

const DosDateTime kOlder{DosDate(1985, 1, 1), 0};
const DosDateTime kNewer{DosDate(2010, 1, 1), 0};

struct Setup {
  FakeDos dos;
  Library library{dos};
  StatusCode status = 99;

  Setup(const Scenario& scenario, const std::string& archive) {
    dos.PutFile("DATA.QXF", archive, {DosDate(1990, 1, 1), 0});
    for (const auto& [path, bytes] : scenario.inTheWay) {
      dos.PutFile(path, bytes, path == "OUT\\LAST" ? kNewer : kOlder);
    }
  }
  void Run(const Scenario& scenario) {
    status = 0;  // for UNPACKNEWER: missing or newer
    if (scenario.newer) {
      library.UNPACKNEWER("DATA.QXF", "OUT\\*.*", status);
    } else {
      library.UNPACKALL("DATA.QXF", "OUT\\*.*", status);
    }
  }
};

// The faults tried at each operation of a kind.
struct FaultCase {
  const char* name;
  Kind kind;
  bool half = false;  // a short transfer of half the clean run's bytes, else none at all
  std::uint8_t code = 0;
};

std::vector<FaultCase> FaultsFor(Op op) {
  std::vector<FaultCase> faults = {{"fails", Kind::Fail}};
  if (op == Op::Read || op == Op::Write) {
    faults.push_back({"moves nothing", Kind::Short});
    faults.push_back({"moves half", Kind::Short, true});
  }
  for (std::uint8_t code : std::initializer_list<std::uint8_t>{0, 2, 10, 11})
    faults.push_back({"device error", Kind::DeviceError, false, code});
  return faults;
}

// The status that the failure tables give for a fault at `call`, the
// occurrence-th operation of its kind; 0 where the outcome is ignored.
StatusCode ExpectedStatus(const FakeDos::Call& call, int occurrence, const FaultCase& fault) {
  if (fault.kind == Kind::DeviceError) return -10;
  switch (call.op) {
    case Op::Open:
      // Only the archive must open; an existing file that cannot be opened
      // for the date test counts as missing.
      return occurrence == 1 ? -3 : 0;
    case Op::Create: return -2;
    case Op::Read:
      // Half of the archive header holds only part of the magic.
      return fault.half && call.requested == 6 ? -5 : -4;
    case Op::Write: return fault.kind == Kind::Short ? -9 : -4;
    case Op::Seek: return -4;
    case Op::Close:
    case Op::GetDateTime:
    case Op::SetDateTime: return 0;  // not watched: the outcome is ignored
  }
  return 99;
}

// Where in the log each entry's file was finished (its close), by path.
std::map<std::string, std::size_t> FinishedAt(const FakeDos& dos) {
  std::map<Handle, std::string> created;
  std::map<std::string, std::size_t> finished;
  for (std::size_t i = 0; i < dos.log.size(); ++i) {
    const FakeDos::Call& call = dos.log[i];
    if (call.op == Op::Create && call.succeeded) created[call.handle] = call.path;
    if (call.op == Op::Close && created.count(call.handle) != 0) {
      finished[created[call.handle]] = i;
      created.erase(call.handle);
    }
  }
  return finished;
}

// What the clean run did, and the entries by the path of their files.
struct CleanRun {
  std::string archive;
  std::vector<Member> members;
  std::map<std::string, const Member*> byPath;
  std::map<std::string, std::size_t> finished;
  std::map<Op, std::vector<std::size_t>> occurrences;  // log positions of each kind
  std::vector<FakeDos::Call> log;
};

// "write #3 device error 10"
std::string Describe(Op op, std::size_t occurrence, const FaultCase& fault) {
  std::string text = OpName(op);
  text += " #";
  text += std::to_string(occurrence);
  text += ' ';
  text += fault.name;
  if (fault.kind == Kind::DeviceError) {
    text += ' ';
    text += std::to_string(fault.code);
  }
  return text;
}

// One run with the occurrence-th operation of its kind faulted.
void CheckFaultedRun(const Scenario& scenario, const CleanRun& clean, Op op, int occurrence,
                     const FaultCase& fault) {
  const std::size_t failingAt = clean.occurrences.at(op)[static_cast<std::size_t>(occurrence - 1)];
  const FakeDos::Call& target = clean.log[failingAt];
  const std::uint32_t half = op == Op::Read ? target.done / 2 : target.requested / 2;
  Setup run(scenario, clean.archive);
  run.dos.Inject({op, occurrence, fault.kind, fault.half ? half : 0, fault.code});
  run.Run(scenario);

  StatusCode expected = ExpectedStatus(target, occurrence, fault);
  // A read cut short may still have brought every byte its entry needed.
  const bool cutRead = op == Op::Read && fault.half && half != 0;
  if (cutRead && run.status == 0) expected = 0;
  EXPECT_EQ(run.status, expected);
  if (expected == -10) {
    EXPECT_EQ(run.library.GETCRITERROR(), fault.code);
  }
  EXPECT_EQ(run.dos.OpenHandleCount(), 0);
  // Up to the failing call the run is the clean one.
  ASSERT_GT(run.dos.log.size(), failingAt);
  EXPECT_EQ(run.dos.log[failingAt].op, op);

  for (const auto& [path, closedAt] : clean.finished) {
    // Finished before the failure, or with the failure ignored: intact.
    if (closedAt > failingAt && expected != 0) continue;
    const Member& member = *clean.byPath.at(path);
    const FakeDos::File& file = run.dos.FileAt(path);
    EXPECT_TRUE(file.bytes == member.contents) << path;
    // Only the file whose dating failed goes without its date.
    const bool dateFailed = op == Op::SetDateTime && closedAt == failingAt + 1;
    if (!dateFailed) {
      EXPECT_EQ(file.stamp, (DosDateTime{member.date, member.time})) << path;
    }
  }
  // A file cut short holds the start of its entry, nothing else; a file
  // that was in the way and not created again is untouched.
  for (const std::string& path : run.dos.createdPaths) {
    const std::string& bytes = run.dos.FileAt(path).bytes;
    EXPECT_TRUE(clean.byPath.at(path)->contents.compare(0, bytes.size(), bytes) == 0) << path;
  }
  for (const auto& [path, bytes] : scenario.inTheWay) {
    if (std::find(run.dos.createdPaths.begin(), run.dos.createdPaths.end(), path) ==
        run.dos.createdPaths.end()) {
      EXPECT_EQ(run.dos.FileAt(path).bytes, bytes) << path;
    }
  }
  if (expected != 0) {
    // After the failure only the closes of the clean-up; after a read cut
    // short, also the writes of the bytes that did come.
    for (std::size_t i = failingAt + 1; i < run.dos.log.size(); ++i) {
      const Op later = run.dos.log[i].op;
      EXPECT_TRUE(later == Op::Close || (cutRead && later == Op::Write))
          << "call " << i << " is a " << OpName(later);
    }
  }
}

void Sweep(const Scenario& scenario) {
  CleanRun clean;
  clean.members = Members();
  clean.archive = WriteArchive(Archive("sweep\r\n", clean.members));
  for (const Member& member : clean.members) {
    std::string path = "OUT\\";
    path += member.name;
    clean.byPath[path] = &member;
  }

  Setup run(scenario, clean.archive);
  run.Run(scenario);
  ASSERT_EQ(run.status, 0);
  clean.log = run.dos.log;
  clean.finished = FinishedAt(run.dos);
  ASSERT_EQ(clean.finished.size(), scenario.inTheWay.empty() ? 4u : 3u);
  for (std::size_t i = 0; i < clean.log.size(); ++i)
    clean.occurrences[clean.log[i].op].push_back(i);
  // Every kind the call uses is met; the date is only read by UNPACKNEWER.
  for (Op op : {Op::Open, Op::Create, Op::Read, Op::Write, Op::Seek, Op::Close, Op::SetDateTime}) {
    EXPECT_FALSE(clean.occurrences[op].empty()) << OpName(op);
  }
  EXPECT_GE(run.dos.CallsOf(Op::Write).size(), 8u);  // three chunks, several LZW pieces
  EXPECT_EQ(clean.occurrences[Op::GetDateTime].empty(), scenario.inTheWay.empty());

  for (const auto& [op, positions] : clean.occurrences) {
    for (std::size_t n = 0; n < positions.size(); ++n) {
      for (const FaultCase& fault : FaultsFor(op)) {
        SCOPED_TRACE(Describe(op, n + 1, fault));
        CheckFaultedRun(scenario, clean, op, static_cast<int>(n) + 1, fault);
      }
    }
  }
}

TEST(FaultSweep, UnpackAll) { Sweep({false, {}}); }

TEST(FaultSweep, UnpackNewer) {
  Sweep({true, {{"OUT\\STORED.TXT", "older"}, {"OUT\\LAST", "newer"}}});
}

// A device error while the date test looks at a file in the way: the call
// fails, and the file is neither truncated nor written.
TEST(FaultSweep, DeviceErrorInTheDateTestLeavesTheFileInTheWay) {
  for (Op op : {Op::Open, Op::GetDateTime, Op::Close}) {
    SCOPED_TRACE(OpName(op));
    FakeDos dos;
    dos.PutFile("DATA.QXF", WriteArchive(Archive("", {Member("A", "new contents")})));
    dos.PutFile("A", "mine", kOlder);
    Library library(dos);
    // The archive's open comes first.
    dos.Inject({op, op == Op::Open ? 2 : 1, Kind::DeviceError, 0, platform::kReadFault});
    StatusCode status = 0;
    library.UNPACKNEWER("DATA.QXF", "A", status);
    EXPECT_EQ(status, -10);
    EXPECT_EQ(dos.FileAt("A").bytes, "mine");
    EXPECT_TRUE(dos.CallsOf(Op::Create).empty());
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

// The archive grows while it is read: the short read of a block is the end
// of the stream, and bytes arriving later are not decoded out of step.
TEST(FaultSweep, ShortBlockReadEndsTheCodeStream) {
  std::string contents;
  for (int i = 0; contents.size() < 20'000; ++i) contents += "grows " + std::to_string(i) + "\r\n";
  FakeDos dos;
  // Reads: the archive header, the entry header, then the blocks.
  dos.Inject({Op::Read, 4, Kind::Short, 100});
  EXPECT_EQ(testing::UnpackAll(
                dos, WriteArchive(Archive("", {Member("G", contents, writer::kLzwMethodByte)}))),
            -4);
  const std::string& bytes = dos.FileAt("G").bytes;
  EXPECT_TRUE(contents.compare(0, bytes.size(), bytes) == 0);
  EXPECT_EQ(dos.CallsOf(Op::Read).size(), 4u);
}

}  // namespace
}  // namespace briskout
