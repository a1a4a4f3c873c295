// A corpus of archives with the damage that old media does to them, each
// salvaged in memory as qxf's --salvage does, and what came back:
//
//   salvage_corpus [ARCHIVES]     (default 750)
//
// Every archive holds 20 to 60 members of text, records, random bytes and
// runs of zeros, stored or LZW, of 100 bytes to 60 KB, and takes one class
// of damage in turn: none; zeroed 512-byte sectors; sectors of random
// bytes; bit flips; the file cut short; a lost sector; bytes added; two
// archives one after another (the first with a zeroed sector); an archive
// stored inside another, whose chain is broken before it; damaged `next`,
// `size` and date fields; a damaged first sector; archives inside a disk
// image of random bytes. A member counts as intact when no damaged byte
// lies in its header or its data. Printed: the share of the intact members'
// bytes that came back (whole, or as the right bytes at the start of a
// partial file), the intact members that did not come back whole, the
// members reported whole whose bytes are wrong (apart: those whose damage
// lay in their data and still made valid data, stored bytes or valid LZW
// codes, which no salvage can see), the false members (names that no
// member of the file has, found where no member's header starts), and the
// members found at their own header under a name that the damage changed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/expansion_memory.h"
#include "archive/reader.h"
#include "archive/salvage.h"
#include "bench/mixed_data.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"

namespace {

using briskout::writer::Archive;
using briskout::writer::Member;

constexpr std::size_t kSector = 512;

class MemorySink : public briskout::archive::OutputSink {
 public:
  briskout::archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    data.append(reinterpret_cast<const char*>(bytes), count);
    return briskout::archive::kSuccess;
  }
  briskout::archive::StatusCode Finish(briskout::platform::DosDateTime) override {
    return briskout::archive::kSuccess;
  }
  std::string data;
};

struct Original {
  std::string name;
  std::string contents;
  bool lzw = false;
  std::uint64_t from = 0;  // header start, in the file before damage
  std::uint64_t to = 0;    // data end
  bool touched = false;
  bool dataTouched = false;  // a damaged byte inside its data
};

struct Recovered {
  std::string name;
  std::string data;
  bool whole = false;
  std::uint64_t offset = 0;  // of its header
};

std::string Contents(std::mt19937& random, std::size_t size, unsigned seed) {
  switch (random() % 4) {
    case 0: return briskout::bench::TextData(size, seed);
    case 1: return briskout::bench::MixedData(size + seed % 4096).substr(seed % 4096);
    case 2: {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      return bytes;
    }
    default: return std::string(size, '\0');
  }
}

// An archive of fresh members; `originals` gets them with their places
// counted from `at`, where the archive will lie in the file.
std::string MakeArchive(std::mt19937& random, unsigned id, std::uint64_t at,
                        std::vector<Original>& originals) {
  Archive archive;
  archive.comment = random() % 2 ? "" : "archive " + std::to_string(id) + "\r\n";
  const unsigned count = 20 + static_cast<unsigned>(random() % 41);
  for (unsigned i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%cF%03uM%02u.DAT", static_cast<char>('A' + id / 1000),
                  id % 1000, i);
    const std::size_t size = 100 + random() % (random() % 4 == 0 ? 60'000 : 6'000);
    const bool lzw = random() % 2 == 0;
    archive.members.emplace_back(
        name, Contents(random, size, id * 100 + i),
        lzw ? briskout::writer::kLzwMethodByte : briskout::writer::kStoredMethod);
  }
  const std::string bytes = briskout::writer::WriteArchive(archive);
  std::uint64_t offset = 6 + archive.comment.size();
  for (const Member& member : archive.members) {
    const std::uint32_t next =
        static_cast<std::uint8_t>(bytes[offset]) |
        static_cast<std::uint8_t>(bytes[offset + 1]) << 8 |
        static_cast<std::uint8_t>(bytes[offset + 2]) << 16 |
        static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[offset + 3])) << 24;
    const std::uint64_t end = next != 0 ? next : bytes.size();
    originals.push_back({member.name, member.contents, member.method == 13, at + offset, at + end});
    offset = end;
  }
  return bytes;
}

// Marks the members that [from, to) touches.
void Touch(std::vector<Original>& originals, std::uint64_t from, std::uint64_t to) {
  for (Original& original : originals) {
    if (from < original.to && to > original.from) {
      original.touched = true;
      const std::uint64_t data = original.from + 12 + original.name.size() + 2;
      if (from < original.to && to > data && !(from < data)) original.dataTouched = true;
    }
  }
}

// The headers from `at` on move by `by` bytes.
void Move(std::vector<Original>& originals, std::uint64_t at, std::int64_t by) {
  for (Original& original : originals) {
    if (original.from >= at)
      original.from = static_cast<std::uint64_t>(static_cast<std::int64_t>(original.from) + by);
  }
}

std::uint64_t Below(std::mt19937& random, std::uint64_t limit) {
  return limit == 0 ? 0 : static_cast<std::uint64_t>(random()) % limit;
}

void PutSector(std::mt19937& random, std::string& file, std::vector<Original>& originals,
               bool zeroed, std::uint64_t at) {
  at =
      std::min<std::uint64_t>(at / kSector * kSector, file.size() - std::min(file.size(), kSector));
  for (std::size_t b = 0; b < kSector && at + b < file.size(); ++b) {
    file[at + b] = zeroed ? '\0' : static_cast<char>(random());
  }
  Touch(originals, at, at + kSector);
}

// Changes a field of the member's header.
void DamageField(std::mt19937& random, std::string& file, Original& member, unsigned field) {
  const std::uint64_t at = member.from + (field == 0 ? 0 : field == 1 ? 8 : 6);
  for (unsigned b = 0; b < (field == 2 ? 2u : 4u); ++b) file[at + b] = static_cast<char>(random());
  member.touched = true;
}

std::vector<Recovered> Salvage(const std::string& file) {
  briskout::testing::FakeDos dos;
  dos.PutFile("A.QXF", file);
  briskout::archive::CriticalErrorRecord record;
  briskout::archive::WatchedDos watched(dos, record);
  briskout::archive::ExpansionMemory memory;
  briskout::archive::Reader reader(watched);
  std::vector<Recovered> recovered;
  reader.Open("A.QXF");
  if (!reader.IsOpen()) return recovered;
  briskout::archive::SalvageWalk walk(reader, file.size());
  walk.SettleAfterExpanding();
  bool reached = false;
  while (walk.Next(reached) == briskout::archive::kSuccess && reached) {
    MemorySink sink;
    briskout::archive::SalvagedData found;
    bool moved = true;
    while (moved) {
      sink.data.clear();
      if (briskout::archive::ExpandSalvaging(reader, memory, sink, walk.Bounds(), found) !=
              briskout::archive::kSuccess ||
          walk.Settle(found, moved) != briskout::archive::kSuccess) {
        break;
      }
    }
    if (moved) continue;
    recovered.push_back({std::string(reader.Entry().Name()), std::move(sink.data),
                         found.Whole(reader.Entry().size), reader.EntryOffset()});
  }
  return recovered;
}

struct Totals {
  std::uint64_t members = 0, intact = 0, intactBytes = 0, recoveredBytes = 0;
  std::uint64_t lostIntact = 0, wrongWhole = 0, wrongWholeStoredData = 0, falseMembers = 0;
  std::uint64_t renamed = 0;
  std::uint64_t partial = 0;
};

const char* const kClasses[] = {"none",         "zeroed sectors", "random sectors", "bit flips",
                                "cut short",    "lost sector",    "bytes added",    "concatenated",
                                "nested",       "damaged next",   "damaged size",   "damaged date",
                                "first sector", "in a disk image"};
constexpr unsigned kClassCount = sizeof kClasses / sizeof kClasses[0];

}  // namespace

int main(int argc, char** argv) {
  const unsigned archives =
      argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 750;
  std::mt19937 random(19'930'101);
  Totals all;
  Totals byClass[kClassCount];
  for (unsigned id = 0; id < archives; ++id) {
    const unsigned kind = id % kClassCount;
    std::vector<Original> originals;
    std::vector<std::string> otherNames;  // members of an archive inside a member
    std::string file;
    if (kind == 13) {
      file = std::string(Below(random, 200'000) + 1'000, '\0');
      for (char& c : file) c = static_cast<char>(random());
    }
    file += MakeArchive(random, id, file.size(), originals);
    if (kind == 7) file += MakeArchive(random, id + 1000, file.size(), originals);
    if (kind == 13) {
      std::string tail(Below(random, 100'000) + 1'000, '\0');
      for (char& c : tail) c = static_cast<char>(random());
      file += tail;
      file += MakeArchive(random, id + 2000, file.size(), originals);
    }
    if (kind == 8) {
      // An archive stored as a member of another, and a break before it.
      std::vector<Original> inner;
      const std::string nested = MakeArchive(random, id + 3000, 0, inner);
      for (const Original& member : inner) otherNames.push_back(member.name);
      originals.clear();
      Archive outer;
      outer.members.emplace_back("OUTER1.TXT", briskout::bench::TextData(5'000, id));
      outer.members.emplace_back("INNER.QXF", nested);
      outer.members.emplace_back("OUTER3.TXT", briskout::bench::TextData(3'000, id + 1),
                                 briskout::writer::kLzwMethodByte);
      file = briskout::writer::WriteArchive(outer);
      std::uint64_t offset = 6;
      for (const Member& member : outer.members) {
        const std::uint32_t next = static_cast<std::uint8_t>(file[offset]) |
                                   static_cast<std::uint8_t>(file[offset + 1]) << 8 |
                                   static_cast<std::uint8_t>(file[offset + 2]) << 16;
        const std::uint64_t end = next != 0 ? next : file.size();
        originals.push_back({member.name, member.contents, member.method == 13, offset, end});
        offset = end;
      }
      DamageField(random, file, originals[0], 0);
    }
    const std::size_t size = file.size();
    switch (kind) {
      case 1:
      case 2:
        for (auto n = 1 + random() % 3; n > 0; --n) {
          PutSector(random, file, originals, kind == 1, Below(random, size));
        }
        break;
      case 3:
        for (auto n = 1 + random() % 20; n > 0; --n) {
          const std::uint64_t at = Below(random, size);
          file[at] = static_cast<char>(file[at] ^ (1 << (random() % 8)));
          Touch(originals, at, at + 1);
        }
        break;
      case 4: {
        const std::uint64_t at = size / 4 + Below(random, size * 3 / 4);
        file.resize(at);
        Touch(originals, at, size);
        break;
      }
      case 5: {
        const std::uint64_t at = Below(random, size - kSector) / kSector * kSector;
        file.erase(at, kSector);
        Touch(originals, at, at + kSector);
        Move(originals, at + kSector, -static_cast<std::int64_t>(kSector));
        break;
      }
      case 6: {
        const std::uint64_t at = Below(random, size);
        std::string added(1 + Below(random, 1'000), '\0');
        for (char& c : added) c = static_cast<char>(random());
        file.insert(at, added);
        Touch(originals, at, at + 1);
        Move(originals, at, static_cast<std::int64_t>(added.size()));
        break;
      }
      case 7: PutSector(random, file, originals, true, Below(random, originals.front().to)); break;
      case 9:
      case 10:
      case 11:
        for (auto n = 1 + random() % 3; n > 0; --n) {
          DamageField(random, file, originals[Below(random, originals.size())], kind - 9);
        }
        break;
      case 12: PutSector(random, file, originals, random() % 2 == 0, 0); break;
      case 13: PutSector(random, file, originals, true, Below(random, size)); break;
      default: break;
    }
    if (std::getenv("SALVAGE_CORPUS_SHOW") != nullptr) {
      std::fprintf(stderr, "archive %u (%s), %zu bytes\n", id, kClasses[kind], file.size());
    }
    if (const char* dump = std::getenv("SALVAGE_CORPUS_DUMP");
        dump != nullptr && std::to_string(id) == dump) {
      std::FILE* out = std::fopen("corpus-archive.bin", "wb");
      if (out != nullptr) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
      }
    }
    const std::vector<Recovered> recovered = Salvage(file);
    std::map<std::string, const Recovered*> byName;
    for (const Recovered& r : recovered) byName[r.name] = &r;
    Totals here;
    for (const Original& original : originals) {
      ++here.members;
      const auto found = byName.find(original.name);
      const Recovered* r = found == byName.end() ? nullptr : found->second;
      if (r != nullptr && !r->whole) ++here.partial;
      if (r != nullptr && r->whole && r->data != original.contents) {
        ++(original.dataTouched ? here.wrongWholeStoredData : here.wrongWhole);
      }
      if (original.touched) continue;
      ++here.intact;
      here.intactBytes += original.contents.size();
      if (r != nullptr && r->whole && r->data == original.contents) {
        here.recoveredBytes += original.contents.size();
        continue;
      }
      ++here.lostIntact;
      if (std::getenv("SALVAGE_CORPUS_SHOW") != nullptr) {
        std::fprintf(stderr, "%s: %s lost (%s, %zu bytes, %s)\n", kClasses[kind],
                     original.name.c_str(), original.lzw ? "LZW" : "stored",
                     original.contents.size(), r == nullptr ? "not found" : "partial");
      }
      if (r != nullptr) {
        std::size_t same = 0;
        while (same < std::min(r->data.size(), original.contents.size()) &&
               r->data[same] == original.contents[same]) {
          ++same;
        }
        here.recoveredBytes += same;
      }
    }
    for (const Recovered& r : recovered) {
      const bool known =
          std::any_of(originals.begin(), originals.end(),
                      [&](const Original& o) { return o.name == r.name; }) ||
          std::find(otherNames.begin(), otherNames.end(), r.name) != otherNames.end();
      if (known) continue;
      // A member's own header, its name damaged, is no false member.
      const bool renamed = std::any_of(originals.begin(), originals.end(),
                                       [&](const Original& o) { return o.from == r.offset; });
      ++(renamed ? here.renamed : here.falseMembers);
      if (std::getenv("SALVAGE_CORPUS_SHOW") != nullptr) {
        std::string shown = r.name;
        for (char& c : shown) c = c < ' ' || c > '~' ? '?' : c;
        std::fprintf(stderr, "%s: %s %s at %llu (%zu bytes)\n", kClasses[kind],
                     renamed ? "renamed member" : "false member", shown.c_str(),
                     static_cast<unsigned long long>(r.offset), r.data.size());
      }
    }
    for (Totals* into : {&all, &byClass[kind]}) {
      into->members += here.members;
      into->intact += here.intact;
      into->intactBytes += here.intactBytes;
      into->recoveredBytes += here.recoveredBytes;
      into->lostIntact += here.lostIntact;
      into->wrongWhole += here.wrongWhole;
      into->wrongWholeStoredData += here.wrongWholeStoredData;
      into->falseMembers += here.falseMembers;
      into->renamed += here.renamed;
      into->partial += here.partial;
    }
  }
  std::printf("%-16s %8s %8s %9s %8s %8s %8s %7s %8s\n", "damage", "members", "intact", "recovered",
              "lost", "wrong", "wrong*", "false", "renamed");
  auto row = [](const char* what, const Totals& t) {
    std::printf(
        "%-16s %8llu %8llu %8.2f%% %8llu %8llu %8llu %7llu %8llu\n", what,
        static_cast<unsigned long long>(t.members), static_cast<unsigned long long>(t.intact),
        t.intactBytes == 0
            ? 100.0
            : 100.0 * static_cast<double>(t.recoveredBytes) / static_cast<double>(t.intactBytes),
        static_cast<unsigned long long>(t.lostIntact),
        static_cast<unsigned long long>(t.wrongWhole),
        static_cast<unsigned long long>(t.wrongWholeStoredData),
        static_cast<unsigned long long>(t.falseMembers),
        static_cast<unsigned long long>(t.renamed));
  };
  for (unsigned kind = 0; kind < kClassCount; ++kind) row(kClasses[kind], byClass[kind]);
  row("all", all);
  std::printf(
      "(recovered: of the intact members' bytes; lost: intact members not whole; wrong: reported "
      "whole, bytes wrong, their data intact; wrong*: the same where the damage lay in the data "
      "and still made valid data, which cannot be seen; false: names no member has, found where no "
      "member's header starts; renamed: a member found at its own header under a name that the "
      "damage changed)\n");
  return 0;
}
