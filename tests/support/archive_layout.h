// Where the entries of an archive made by the writer lie: for tests that
// damage an archive at a chosen entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "tests/support/sample_data.h"

namespace briskout::testing {

// The offset of every entry, by the chain from the first.
inline std::vector<std::uint64_t> EntryOffsets(const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = archive::kArchiveHeaderBytes + archive::ReadLittle16(data + 4);
  for (;;) {
    offsets.push_back(at);
    const std::uint32_t next = archive::ReadLittle32(data + at);
    if (next == 0) return offsets;
    at = next;
  }
}

// Where the coded data of entry `member` starts.
inline std::uint64_t DataOffset(const std::string& archive, std::size_t member) {
  const std::uint64_t at = EntryOffsets(archive)[member];
  // The name, its 0 and the method byte.
  return at + 12 + archive.substr(at + 12).find('\0') + 2;
}

// `archive` with 512 random bytes (seeded by `seed`) at data byte `at` of
// entry `member`.
inline std::string WithNoise(std::string archive, std::size_t member, std::uint64_t at,
                             unsigned seed) {
  const std::string noise = RandomBytes(512, seed);
  archive.replace(DataOffset(archive, member) + at, noise.size(), noise);
  return archive;
}

}  // namespace briskout::testing
