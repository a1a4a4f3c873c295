// Writes the seed corpora of the fuzz targets, one folder per target, with
// the project's archive writer: well-formed archives of every method, name
// lengths 1 to 12 and sizes 0, 1, small, above 40,000 and several LZW
// blocks, plus command lines and response files. Run at build time; the
// seeds are never kept in the source tree.
//
//   make_seeds OUTPUT-DIRECTORY
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/extract_input.h"
#include "writer/archive_writer.h"

namespace {

namespace fs = std::filesystem;
using briskout::writer::Archive;
using briskout::writer::Member;

// One name of each length from 1 to 12, in DOS 8.3 form.
const char* const kNames[] = {"A",         "AB",         "A.C",         "A.TX",
                              "AB.TX",     "ABC.TX",     "ABC.TXT",     "ABCD.TXT",
                              "ABCDE.TXT", "ABCDEF.TXT", "ABCDEFG.TXT", "ABCDEFGH.TXT"};

std::string Text(std::size_t count, unsigned seed) {
  static const char* const words[] = {"the ", "archive ",    "holds ", "entries ", "and ",
                                      "a ",   "comment\r\n", "DOS ",   "file ",    "12345 "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < count) text += words[random() % 10];
  text.resize(count);
  return text;
}

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Seed {
  std::string name;
  std::string archive;
};

// The archives behind the extraction and directory seeds.
std::vector<Seed> Archives() {
  struct SizeClass {
    const char* name;
    std::string contents;
  };
  const std::vector<SizeClass> sizes = {
      {"size0", ""},
      {"size1", "x"},
      {"small", Text(100, 1)},
      {"multiblock", Text(3'000, 2)},  // a dozen LZW blocks of growing width
      {"over40000", Text(40'001, 3)},  // two stored chunks; several LZW writes
  };
  const std::vector<std::pair<const char*, std::uint8_t>> methods = {
      {"stored0", 0}, {"stored1", 1}, {"stored255", 255}, {"lzw", 13}};

  std::vector<Seed> seeds;
  unsigned nameIndex = 0;
  for (const auto& [methodName, method] : methods) {
    for (const SizeClass& size : sizes) {
      const char* name = kNames[nameIndex++ % 12];
      seeds.push_back({std::string(methodName) + "-" + size.name,
                       WriteArchive(Archive(nameIndex % 2 ? "" : "a comment",
                                            {Member(name, size.contents, method)}))});
    }
  }
  // Every name length, stored and LZW entries in turn, with a comment.
  Archive everyName;
  everyName.comment = "every name length\r\n";
  for (unsigned i = 0; i < 12; ++i) {
    everyName.members.emplace_back(kNames[i], Text(20 + 30 * i, 10 + i),
                                   static_cast<std::uint8_t>(i % 2 ? 13 : 0));
  }
  seeds.push_back({"every-name-length", WriteArchive(everyName)});
  // More than 7,936 codes: the dictionary starts over.
  seeds.push_back({"lzw-dictionary-wraps",
                   WriteArchive(Archive("", {Member("WRAP.BIN", RandomBytes(14'000, 4), 13)}))});
  // A repeated byte: code 256 right after the first literal.
  seeds.push_back({"lzw-run", WriteArchive(Archive("", {Member("RUN", std::string(600, 'a'), 13),
                                                        Member("AFTER", "after")}))});
  seeds.push_back({"same-name-twice", WriteArchive(Archive("", {Member("README", "first"),
                                                                Member("README", "second", 13),
                                                                Member("B.TXT", "bee")}))});
  return seeds;
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string Controls(std::initializer_list<std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void ExtractSeeds(const fs::path& folder, const std::vector<Seed>& archives) {
  // Mostly "OUT\*.*" (spec 1), every call kind, some with a second call.
  unsigned i = 0;
  for (const Seed& seed : archives) {
    const auto calls = static_cast<std::uint8_t>((i % 3) | (i % 2 ? 0x10 | (1 << 2) : 0));
    Write(folder / (seed.name + ".in"), Controls({calls, 1, 0, 0, 0}) + seed.archive);
    ++i;
  }
  const std::string mixed = archives.at(archives.size() - 4).archive;  // every name length
  for (std::uint8_t spec = 0; spec < briskout::fuzz::kSpecCount; ++spec) {
    Write(folder / ("spec" + std::to_string(spec) + ".in"), Controls({0, spec, 0, 0, 0}) + mixed);
  }
  // A name part of the input's own: "OUT\" then 5 bytes.
  Write(folder / "own-name-part.in", Controls({0, 128, 0, 0, 0}) + "\x05" + "AB.T*" + mixed);
  // One fault of each kind: a short write, a failed read, a device error.
  Write(folder / "fault-short-write.in", Controls({0, 1, 1 + 3 + 8, 0, 100}) + mixed);
  Write(folder / "fault-read.in", Controls({0, 1, 1 + 2, 4, 0}) + mixed);
  Write(folder / "fault-device-error.in", Controls({0, 1, 1 + 3 + 16, 1, 10}) + mixed);
}

void DirectorySeeds(const fs::path& folder, const std::vector<Seed>& archives) {
  for (const Seed& seed : archives) {
    // The large ones add nothing that the small ones lack: the reader never
    // reads entry data.
    if (seed.archive.size() > 5'000) continue;
    Write(folder / (seed.name + ".in"), Controls({0, 0, 0}) + seed.archive);
  }
  const std::string mixed = archives.at(archives.size() - 4).archive;
  Write(folder / "fault-device-error.in", Controls({1 + 2 + 16, 3, 2}) + mixed);
  Write(folder / "fault-seek.in", Controls({1 + 4, 2, 0}) + mixed);
}

void CommandLineSeeds(const fs::path& folder) {
  using namespace std::string_literals;
  const std::vector<std::pair<const char*, std::string>> runs = {
      {"all", "DATA"},
      {"usage", ""},
      {"question-mark", "DATA /S ?.TXT"},
      {"spec-and-target", "data /S *.TXT /T OUT"},
      {"no-blanks", "DATA/S*.TXT/TOUT"},
      {"prompts", "DATA /S /T\0*.TXT\r\nOUT\r\n\0"s},
      {"quoted-answer", "DATA /S\0  \"A.TXT,B\"\r\n\0"s},
      {"newer", "DATA /D /S A.TXT"},
      {"newer-existing", "DATA /D2"},
      {"listing", "DATA /V"},
      {"listing-missing", "NONE /V"},
      {"response", "DATA /L LIST.TXT /O NEW\\ /D2\0\0A.TXT\r\nC:\\OLD\\B.TXT\r\n"s},
      {"response-prompts",
       "DATA /L /O\0LIST.TXT\r\n\"OUT\\\"\r\n\0*.*\r\n\r\nC.DOC\x1A"
       "B.TXT"s},
      {"response-missing", "DATA /L NONE.TXT"},
      {"no-match", "DATA /S *.XYZ /T C:"},
      {"missing-archive", "MISSING.ARC /T \\"},
  };
  for (const auto& [name, bytes] : runs) Write(folder / (std::string(name) + ".in"), bytes);
}

void ResponseFileSeeds(const fs::path& folder) {
  using namespace std::string_literals;
  const std::string longLine(127, 'L');
  const std::vector<std::pair<const char*, std::string>> files = {
      {"empty", "\0\0"s},
      {"crlf", "\0\0A.TXT\r\nB.TXT\r\n"s},
      {"cr-only-and-lf", "\0\0A\rB\n\rC"s},
      {"ctrl-z",
       "\0\0ONE\r\n\x1A"
       "TWO\r\n"s},
      {"empty-lines", "\0\0\r\n\r\n  X  \r\n"s},
      {"crlf-across-chunks", "\0\0"s + longLine + "\r\n" + longLine + "\r" + longLine + "\r\nEND"},
      {"short-read", "\x01\x29"s + longLine + "\r\nNEXT\r\n"},
      {"failed-read", "\x02\x01"s + longLine + longLine + "\r\nNEXT\r\n"},
  };
  for (const auto& [name, bytes] : files) Write(folder / (std::string(name) + ".in"), bytes);
}

// Members named for what the real platform's target holds (links, FIFOs,
// a read-only and a set-user-ID file) and for new files; S.TXT is dated
// after any file on disk, so that /D takes it too.
void RealPlatformSeeds(const fs::path& folder) {
  Archive inTheWay;
  for (const char* name : {"NEW.TXT", "L.TXT", "M.TXT", "N.TXT", "F.TXT", "DIR.TXT", "R.TXT"}) {
    inTheWay.members.emplace_back(name, Text(40, 20), static_cast<std::uint8_t>(0));
  }
  inTheWay.members.emplace_back("S.TXT", "#!/bin/sh\n", briskout::writer::DosDate(2100, 1, 1),
                                briskout::writer::DosTime(0, 0, 0));
  inTheWay.members.emplace_back("FIFO", Text(3'000, 21), static_cast<std::uint8_t>(13));
  const std::string archive = WriteArchive(inTheWay);
  // The call, the file specification, the archive: every call with every one of
  // the target's file specifications.
  for (std::uint8_t call = 0; call < 3; ++call) {
    for (std::uint8_t spec = 0; spec < 8; ++spec) {
      Write(folder / ("call" + std::to_string(call) + "-spec" + std::to_string(spec) + ".in"),
            Controls({call, spec}) + archive);
    }
  }
}

// The archives as they are, and each with a stretch of its middle turned
// to noise.
void SalvageSeeds(const fs::path& folder, const std::vector<Seed>& archives) {
  for (const Seed& seed : archives) {
    if (seed.archive.size() > 100'000) continue;
    Write(folder / (seed.name + ".in"), seed.archive);
    std::string noisy = seed.archive;
    const std::size_t middle = noisy.size() / 2;
    for (std::size_t i = middle; i < std::min(noisy.size(), middle + 64); ++i) {
      noisy[i] = static_cast<char>(i * 131 + 7);
    }
    Write(folder / (seed.name + "-noise.in"), noisy);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT-DIRECTORY\n");
    return 2;
  }
  const fs::path out = argv[1];
  for (const char* target : {"extract_fuzzer", "directory_fuzzer", "command_line_fuzzer",
                             "response_file_fuzzer", "real_platform_fuzzer", "salvage_fuzzer"}) {
    fs::create_directories(out / target);
  }
  const std::vector<Seed> archives = Archives();
  ExtractSeeds(out / "extract_fuzzer", archives);
  DirectorySeeds(out / "directory_fuzzer", archives);
  CommandLineSeeds(out / "command_line_fuzzer");
  ResponseFileSeeds(out / "response_file_fuzzer");
  RealPlatformSeeds(out / "real_platform_fuzzer");
  SalvageSeeds(out / "salvage_fuzzer", archives);
  return 0;
}
