// Fuzz target: the salvage walk and expansion on an arbitrary archive over
// the platform double. The walk must end, every entry it reaches must lie
// after the one before, every member's data must run forward from its
// header and stay inside the file, and the expansion must hand over no more
// than the member's size, count as clean no more than it handed over, and
// find damage only inside the member's data; no handle may stay open.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/expansion_memory.h"
#include "archive/reader.h"
#include "archive/salvage.h"
#include "fuzz/fuzz_checks.h"

namespace {

using namespace briskout;
using briskout::fuzz::Require;

class CountingSink : public archive::OutputSink {
 public:
  archive::StatusCode Write(const std::uint8_t*, std::uint32_t count) override {
    written += count;
    return archive::kSuccess;
  }
  archive::StatusCode Finish(platform::DosDateTime) override {
    ++finished;
    return archive::kSuccess;
  }
  std::uint64_t written = 0;
  int finished = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static archive::ExpansionMemory* const memory = new archive::ExpansionMemory;
  testing::FakeDos dos;
  dos.PutFile("A.QXF", std::string(reinterpret_cast<const char*>(data), size));
  archive::CriticalErrorRecord record;
  archive::WatchedDos watched(dos, record);
  {
    archive::Reader reader(watched);
    if (reader.Open("A.QXF") == archive::kSuccess) {
      archive::SalvageWalk walk(reader, size);
      std::uint64_t previous = 0;
      for (;;) {
        bool reached = false;
        Require(walk.Next(reached) == archive::kSuccess, "a read failed in memory");
        if (!reached) break;
        const std::uint64_t at = reader.EntryOffset();
        Require(at > previous || previous == 0, "an entry reached twice or backwards");
        previous = at;
        const std::uint64_t dataStart = reader.DataOffset();
        Require(dataStart <= size, "a header past the end of the file");
        Require(walk.DataEnd() >= dataStart && walk.DataEnd() <= size,
                "a member's data outside the file");
        CountingSink sink;
        archive::SalvagedData found;
        Require(archive::ExpandSalvaging(reader, *memory, sink, walk.Bounds(), found) ==
                    archive::kSuccess,
                "an expansion failed in memory");
        Require(sink.finished == 1, "a member not finished once");
        Require(found.written == sink.written, "the bytes handed over miscounted");
        // Past the size only when the data runs on past it, and never
        // more than the data holds for a stored member.
        Require(found.written <= reader.Entry().size || found.runsLong,
                "more than the member's size");
        Require(reader.Entry().IsLzw() || found.written <= walk.DataEnd() - dataStart,
                "more stored bytes than the data holds");
        Require(found.clean <= found.written, "more clean bytes than bytes");
        for (const archive::SalvagedData::Range& range : found.damage) {
          Require(range.from >= dataStart && range.from < range.to && range.to <= walk.DataEnd(),
                  "damage outside the member's data");
        }
      }
    }
  }
  Require(dos.OpenHandleCount() == 0, "a handle left open");
  return 0;
}
