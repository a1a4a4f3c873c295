// EXPANDENTRY over the in-memory platform: the decoder's own work, apart
// from the file system. Each iteration extracts one 8 MiB entry of the
// mixed benchmark data through UNPACKALL; the figure is bytes of output per
// second. Beside it the decoder alone, from code bytes in memory: the whole
// member in order into a sink that drops the bytes, and cycle by cycle into
// a buffer, as the threads of -j decode.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/expand.h"
#include "archive/library.h"
#include "archive/lzw_cycles.h"
#include "bench/mixed_data.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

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

const std::string& Coded() {
  static const std::string coded = briskout::writer::EncodeLzw(Contents());
  return coded;
}

class DroppingSink : public briskout::archive::OutputSink {
 public:
  StatusCode Write(const std::uint8_t*, std::uint32_t) override { return 0; }
  StatusCode Finish(briskout::platform::DosDateTime) override { return 0; }
};

void BM_DecodeInOrder(benchmark::State& state) {
  auto lzw = std::make_unique<briskout::archive::LzwState>();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Coded().data());
  DroppingSink sink;
  for (auto _ : state) {
    briskout::archive::LzwRun run;
    run.dataBytes = static_cast<std::uint32_t>(Coded().size());
    run.outputBytes = kEntryBytes;
    briskout::archive::DecodeLzwRun(*lzw, bytes, sink, run);
    if (run.produced != kEntryBytes) state.SkipWithError("wrong length");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kEntryBytes));
}

void BM_DecodeCycles(benchmark::State& state) {
  using briskout::archive::kLzwCycleBytes;
  auto lzw = std::make_unique<briskout::archive::LzwState>();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Coded().data());
  const auto size = static_cast<std::uint32_t>(Coded().size());
  std::vector<std::uint8_t> output(kEntryBytes + 64 * 1024);
  for (auto _ : state) {
    std::uint32_t produced = 0;
    for (std::uint32_t at = 0; at < size; at += kLzwCycleBytes) {
      briskout::archive::LzwRun run;
      run.dataBytes = std::min(kLzwCycleBytes, size - at);
      run.outputBytes = static_cast<std::uint32_t>(kEntryBytes) - produced;
      briskout::archive::DecodeLzwRun(*lzw, bytes + at, output.data() + produced, run);
      produced += run.produced;
    }
    if (produced != kEntryBytes) state.SkipWithError("wrong length");
  }
  if (std::string(output.begin(), output.begin() + kEntryBytes) != Contents()) {
    state.SkipWithError("wrong output");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kEntryBytes));
}

BENCHMARK(BM_ExpandLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCycles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
