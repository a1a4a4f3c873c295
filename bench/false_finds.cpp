// How often the header scan takes noise for an entry header: it judges
// every position of 64 MiB of random bytes and of 64 MiB of LZW code streams
// (the mixed benchmark data coded by the writer, in members of 8 MiB), which
// hold no header at all, and counts what it accepts.
//
//   false_finds [MIB]     (default 64)
//
// Prints, for each input, the positions judged, the headers accepted (all
// false), the positions that kept every rule but fell short of the evidence
// needed, the most evidence seen, and the time taken. Then the same bytes
// behind an entry whose link is broken, walked as a salvage walks them:
// every member it finds there is false, those borne out by the header that
// their link leads to included. The walk is also measured behind data of
// each common kind, as it stands (a stored member) and coded as LZW: text,
// C source (the system's headers), executables (the system's programs)
// and already-compressed data (the system's gzipped documents); each is
// made of the machine's own files, read in order, up to the size asked.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/header_scan.h"
#include "archive/reader.h"
#include "archive/salvage.h"
#include "bench/mixed_data.h"
#include "tests/support/fake_dos.h"
#include "writer/lzw_encoder.h"

namespace {

using briskout::archive::HeaderVerdict;

constexpr std::size_t kMiB = 1024 * 1024;

std::string RandomBytes(std::size_t count) {
  std::mt19937_64 random(20'240'301);
  std::string bytes(count, '\0');
  for (std::size_t at = 0; at + 8 <= count; at += 8) {
    const std::uint64_t word = random();
    for (unsigned b = 0; b < 8; ++b) bytes[at + b] = static_cast<char>(word >> (8 * b));
  }
  return bytes;
}

std::string LzwStreams(std::size_t count) {
  constexpr std::size_t kMember = 8 * kMiB;
  std::string streams;
  // The mixed data codes to about half its size; a longer input is a prefix
  // of a still longer one, so it is made once.
  const std::string raw = briskout::bench::MixedData(count * 3);
  for (std::size_t at = 0; streams.size() < count; at += kMember) {
    if (at >= raw.size()) {
      std::fprintf(stderr, "false_finds: the data codes too well to fill %zu bytes\n", count);
      std::exit(1);
    }
    streams += briskout::writer::EncodeLzw(std::string_view(raw).substr(at, kMember));
  }
  streams.resize(count);
  return streams;
}

void Measure(const char* what, const std::string& bytes) {
  const briskout::archive::ScanWindow window{reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size(), 0, bytes.size()};
  const auto start = std::chrono::steady_clock::now();
  std::size_t accepted = 0;
  std::size_t weak = 0;
  double most = 0;
  for (std::uint64_t offset = 0; offset < bytes.size(); ++offset) {
    const auto judgement = briskout::archive::JudgeEntryHeader(window, offset);
    if (judgement.verdict == HeaderVerdict::kPlausible) ++accepted;
    if (judgement.verdict == HeaderVerdict::kWeakEvidence) ++weak;
    most = std::max(most, judgement.evidence);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "   %-22s %10zu positions   %zu accepted (false)   %zu kept every rule but fell "
      "short   most evidence %.1f bits of %.0f   %.2f s\n",
      what, bytes.size(), accepted, weak, most, briskout::archive::kPlausibleEvidence, seconds);
}

// A stored entry of no bytes whose link points into the middle of `noise`,
// which follows it, walked by the salvage walk to the end.
void MeasureWalk(const char* what, const std::string& noise) {
  std::string archive = "QpVx";
  archive += std::string(2, '\0');
  const std::string name = "BROKEN.LNK";
  const auto target = static_cast<std::uint32_t>(6 + 12 + name.size() + 2 + noise.size() / 2);
  for (unsigned b = 0; b < 4; ++b) archive += static_cast<char>(target >> (8 * b));
  archive += std::string("\x00\x60\xB1\x18", 4);  // 12:00:00 on 17 May 1992
  archive += std::string(4, '\0');                // no bytes
  archive += name + std::string(2, '\0');
  archive += noise;
  briskout::testing::FakeDos dos;
  dos.PutFile("A.QXF", archive);
  briskout::archive::CriticalErrorRecord record;
  briskout::archive::WatchedDos watched(dos, record);
  briskout::archive::Reader reader(watched);
  const auto start = std::chrono::steady_clock::now();
  std::size_t found = 0;
  if (reader.Open("A.QXF") == briskout::archive::kSuccess) {
    briskout::archive::SalvageWalk walk(reader, archive.size());
    bool reached = true;
    const bool show = std::getenv("FALSE_FINDS_SHOW") != nullptr;
    while (walk.Next(reached) == briskout::archive::kSuccess && reached) {
      // The first is the entry itself.
      if (show && found != 0) {
        const briskout::archive::EntryHeader& entry = reader.Entry();
        const std::string_view stored = entry.Name();
        std::string hex;
        for (const char c : stored) {
          char byte[4];
          std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
          hex += byte;
        }
        std::fprintf(stderr,
                     "   %s: at %u, name %s(%zu), method %u, size %u, next %u, data to %llu\n",
                     what, reader.EntryOffset(), hex.c_str(), stored.size(), entry.method,
                     entry.size, entry.next, static_cast<unsigned long long>(walk.DataEnd()));
      }
      ++found;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The first is the entry itself.
  std::printf("   %-22s %10zu bytes       %zu members found (false) by the salvage walk   %.2f s\n",
              what, noise.size(), found == 0 ? 0 : found - 1, seconds);
}

// The machine's files under `root` whose names end in `suffix` (any, for
// ""), read in the order of their paths, up to `count` bytes; repeated
// when there are fewer.
std::string FilesOf(const char* root, const std::string& suffix, std::size_t count) {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().string();
    if (it->is_regular_file(error) && !it->is_symlink(error) &&
        (suffix.empty() ||
         (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))) {
      paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::string bytes;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() >= count) break;
  }
  if (bytes.empty()) return {};
  while (bytes.size() < count) bytes += bytes.substr(0, count - bytes.size());
  bytes.resize(count);
  return bytes;
}

std::string Coded(const std::string& data, std::size_t count) {
  constexpr std::size_t kMember = 8 * kMiB;
  std::string streams;
  for (std::size_t at = 0; at < data.size() && streams.size() < count; at += kMember) {
    streams += briskout::writer::EncodeLzw(std::string_view(data).substr(at, kMember));
  }
  streams.resize(std::min(streams.size(), count));
  return streams;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  // A second word measures that kind alone ("random", "LZW", "text", "C",
  // "executables", "compressed").
  const std::string only = argc > 2 ? argv[2] : "";
  if (mib == 0) {
    std::fprintf(stderr, "usage: false_finds [MIB [KIND]]\n");
    return 2;
  }
  auto wanted = [&](const std::string& what) {
    return only.empty() || what.compare(0, only.size(), only) == 0;
  };
  if (wanted("random")) {
    const std::string random = RandomBytes(mib * kMiB);
    Measure("random bytes", random);
    MeasureWalk("random bytes", random);
  }
  if (wanted("LZW")) {
    const std::string lzw = LzwStreams(mib * kMiB);
    Measure("LZW streams", lzw);
    MeasureWalk("LZW streams", lzw);
  }
  struct Kind {
    const char* what;
    std::string (*make)(std::size_t);
  };
  const Kind kinds[] = {
      {"text", [](std::size_t count) { return briskout::bench::TextData(count, 7); }},
      {"C source", [](std::size_t count) { return FilesOf("/usr/include", ".h", count); }},
      {"executables", [](std::size_t count) { return FilesOf("/usr/bin", "", count); }},
      {"compressed", [](std::size_t count) { return FilesOf("/usr/share/doc", ".gz", count); }},
  };
  for (const Kind& kind : kinds) {
    if (!wanted(kind.what)) continue;
    const std::string data = kind.make(mib * kMiB);
    if (data.empty()) {
      std::printf("   %-22s none on this machine\n", kind.what);
      continue;
    }
    MeasureWalk((std::string(kind.what) + ", stored").c_str(), data);
    MeasureWalk((std::string(kind.what) + ", LZW").c_str(), Coded(data, mib * kMiB));
  }
  return 0;
}
