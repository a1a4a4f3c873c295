// EXPANDENTRY over the in-memory platform: the decoder's own work, apart
// from the file system. Each iteration extracts one 8 MiB entry of the
// mixed benchmark data through UNPACKALL; the figure is bytes of output per
// second.
#include <benchmark/benchmark.h>

#include <string>

#include "archive/library.h"
#include "bench/mixed_data.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"

namespace {

using briskout::archive::Library;
using briskout::archive::StatusCode;
using briskout::testing::FakeDos;

constexpr std::size_t kEntryBytes = 8 * 1024 * 1024;

const std::string& Contents() {
  static const std::string contents = briskout::bench::MixedData(kEntryBytes);
  return contents;
}

void Expand(benchmark::State& state, std::uint8_t method) {
  FakeDos dos;
  dos.PutFile("BIG.QXF", briskout::writer::WriteArchive(briskout::writer::Archive(
                             "", {briskout::writer::Member("BIG.DAT", Contents(), method)})));
  Library library(dos);
  for (auto _ : state) {
    // The call log would otherwise grow with every iteration.
    dos.log.clear();
    dos.createdPaths.clear();
    StatusCode status = 1;
    library.UNPACKALL("BIG.QXF", "*.*", status);
    if (status != 0) {
      state.SkipWithError("UNPACKALL failed");
      break;
    }
  }
  if (dos.FileAt("BIG.DAT").bytes != Contents()) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kEntryBytes));
}

void BM_ExpandLzw(benchmark::State& state) { Expand(state, briskout::writer::kLzwMethodByte); }
void BM_ExpandStored(benchmark::State& state) { Expand(state, briskout::writer::kStoredMethod); }

BENCHMARK(BM_ExpandLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandStored)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
