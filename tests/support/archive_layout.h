// Where the entries of an archive made by the writer lie: for tests that
// damage an archive at a chosen entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"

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

}  // namespace briskout::testing
