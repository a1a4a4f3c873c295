// Writes the inputs of bench/run into one directory, the same bytes on every
// run:
//   RAW32.DAT    32 MiB of mixed data, as it is
//   LZW32.QXF    the same as one LZW entry BIG.DAT
//   STORE32.QXF  the same as one stored entry BIG.DAT
//   STORE128.QXF the 128 MiB as one stored entry BIG.DAT
//   LZW8.QXF, LZW128.QXF  8 and 128 MiB of the same kind (128 MiB also
//                for qxf on several threads)
//   RAW8.DAT, RAW128.DAT  the 8 and 128 MiB as they are, for comparisons
//   SMALL.QXF    10,000 small entries F0000.TXT to F9999.TXT
//   MANY.QXF     2,000 entries of 1 to 5 KB, every other one stored, and
//                MANY/ the same 2,000 files as they are, for tar
//   MANY20K.QXF  20,000 entries of the same kind, and MANY20K/
//   REPEAT1.QXF, REPEAT4.QXF, REPEAT16.QXF  an archive header and then one
//                15-byte entry header repeated, 1, 4 and 16 MiB: every one
//                marked the last, for the salvage walk's time against the
//                file's length
// Usage: make_inputs DIRECTORY
//
// With --large, only the inputs for the cost of large members (some 0.6 GiB
// on disk; making them takes about 40 s and 4.5 GiB of memory):
//   LZW1024.QXF  1 GiB of mixed data as one LZW entry BIG.DAT
//   LZW64.QXF    its first 64 MiB, the same way
//   RAW64.DAT    those 64 MiB as they are, to check the output against
// Usage: make_inputs --large DIRECTORY
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/mixed_data.h"
#include "writer/archive_writer.h"

namespace {

using briskout::writer::Archive;
using briskout::writer::Member;

constexpr std::size_t kMiB = 1024 * 1024;

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "make_inputs: cannot write " << path << "\n";
    return false;
  }
  return true;
}

// One archive with the single entry BIG.DAT.
bool WriteSingle(const std::string& path, std::string_view contents, std::uint8_t method) {
  const std::string archive =
      WriteArchive(Archive("", {Member("BIG.DAT", std::string(contents), method)}));
  std::printf("%-12s %9zu bytes for %9zu (%.3f)\n", path.substr(path.rfind('/') + 1).c_str(),
              archive.size(), contents.size(),
              static_cast<double>(archive.size()) / static_cast<double>(contents.size()));
  return WriteFile(path, archive);
}

// 10,000 entries of 200 to 4,000 bytes of text; every fourth one stored.
// The encoder sets up a whole dictionary for every entry, so the entries
// are made and coded on several threads first.
bool WriteSmall(const std::string& path) {
  constexpr unsigned kEntries = 10'000;
  Archive archive;
  archive.comment = "10,000 small entries for the benchmark\r\n";
  for (unsigned i = 0; i < kEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04u.TXT", i);
    const std::size_t length = 200 + (i * 7'919u) % 3'801;
    const std::uint8_t method =
        i % 4 == 3 ? briskout::writer::kStoredMethod : briskout::writer::kLzwMethodByte;
    archive.members.emplace_back(name, std::string(length, '\0'), method);
  }
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> coders;
  for (unsigned t = 0; t < threads; ++t) {
    coders.emplace_back([&archive, t, threads] {
      for (unsigned i = t; i < kEntries; i += threads) {
        Member& member = archive.members[i];
        member.contents = briskout::bench::TextData(member.contents.size(), 100 + i);
        member.data = briskout::writer::EntryData(member);
      }
    });
  }
  for (std::thread& coder : coders) coder.join();
  const std::string bytes = WriteArchive(archive);
  std::printf("%-12s %9zu bytes, 10000 entries\n", "SMALL.QXF", bytes.size());
  return WriteFile(path, bytes);
}

// `entries` entries of 1,000 to 5,000 bytes of text, stored and LZW in
// turn, and the same files in `directory` beside it.
bool WriteMany(const std::string& path, const std::string& directory, unsigned entries) {
  Archive archive;
  if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    std::cerr << "make_inputs: cannot make " << directory << "\n";
    return false;
  }
  for (unsigned i = 0; i < entries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, entries > 10'000 ? "M%05u.TXT" : "M%04u.TXT", i);
    const std::size_t length = 1'000 + (i * 7'919u) % 4'001;
    const std::uint8_t method =
        i % 2 == 1 ? briskout::writer::kStoredMethod : briskout::writer::kLzwMethodByte;
    Member member(name, briskout::bench::TextData(length, 20'000 + i), method);
    if (!WriteFile(directory + "/" + name, member.contents)) return false;
    archive.members.push_back(std::move(member));
  }
  const std::string bytes = WriteArchive(archive);
  const std::string shown = path.substr(path.rfind('/') + 1);
  std::printf("%-12s %9zu bytes, %u entries\n", shown.c_str(), bytes.size(), entries);
  return WriteFile(path, bytes);
}

bool WriteRepeated(const std::string& path, std::size_t mib) {
  // next 0, 00:00:00 on 1 January 1980, size 0, the name "A", stored.
  static const char kHeader[15] = {0, 0, 0, 0, 0, 0, 0x21, 0, 0, 0, 0, 0, 'A', 0, 0};
  std::string bytes = "QpVx";
  bytes.append(2, '\0');
  while (bytes.size() + sizeof kHeader <= mib * kMiB) bytes.append(kHeader, sizeof kHeader);
  return WriteFile(path, bytes);
}

// Runs the jobs, each on its own thread; they share only the data,
// read-only. True when every one succeeded.
bool RunAll(const std::vector<std::function<bool()>>& jobs) {
  std::vector<char> ok(jobs.size(), 0);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    workers.emplace_back([&, i] { ok[i] = jobs[i]() ? 1 : 0; });
  }
  for (std::thread& worker : workers) worker.join();
  return std::all_of(ok.begin(), ok.end(), [](char each) { return each != 0; });
}

int MakeLarge(const std::string& dir) {
  const std::string data = briskout::bench::MixedData(1024 * kMiB);
  const std::string_view all(data);
  const std::string_view start = all.substr(0, 64 * kMiB);
  return RunAll({
             [&] { return WriteFile(dir + "RAW64.DAT", start); },
             [&] {
               return WriteSingle(dir + "LZW64.QXF", start, briskout::writer::kLzwMethodByte);
             },
             [&] {
               return WriteSingle(dir + "LZW1024.QXF", all, briskout::writer::kLzwMethodByte);
             },
         })
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--large") {
    return MakeLarge(std::string(argv[2]) + "/");
  }
  if (argc != 2) {
    std::cerr << "usage: make_inputs [--large] DIRECTORY\n";
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  // A shorter input is a prefix of a longer one.
  const std::string data = briskout::bench::MixedData(128 * kMiB);
  const std::string_view all(data);
  const std::string_view mid = all.substr(0, 32 * kMiB);
  const std::string_view small = all.substr(0, 8 * kMiB);
  return RunAll({
             [&] { return WriteFile(dir + "RAW32.DAT", mid); },
             [&] { return WriteFile(dir + "RAW8.DAT", small); },
             [&] { return WriteFile(dir + "RAW128.DAT", all); },
             [&] { return WriteSingle(dir + "LZW32.QXF", mid, briskout::writer::kLzwMethodByte); },
             [&] { return WriteSingle(dir + "STORE32.QXF", mid, briskout::writer::kStoredMethod); },
             [&] { return WriteSingle(dir + "LZW8.QXF", small, briskout::writer::kLzwMethodByte); },
             [&] { return WriteSingle(dir + "LZW128.QXF", all, briskout::writer::kLzwMethodByte); },
             [&] { return WriteSmall(dir + "SMALL.QXF"); },
             [&] {
               return WriteSingle(dir + "STORE128.QXF", all, briskout::writer::kStoredMethod);
             },
             [&] { return WriteMany(dir + "MANY.QXF", dir + "MANY", 2'000); },
             [&] { return WriteMany(dir + "MANY20K.QXF", dir + "MANY20K", 20'000); },
             [&] { return WriteRepeated(dir + "REPEAT1.QXF", 1); },
             [&] { return WriteRepeated(dir + "REPEAT4.QXF", 4); },
             [&] { return WriteRepeated(dir + "REPEAT16.QXF", 16); },
         })
             ? 0
             : 1;
}
