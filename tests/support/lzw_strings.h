// The length of the string of each code in an LZW code stream, by the
// dictionary's numbering alone: the entry made while a code is read is one
// byte longer than that code's string. For tests that need to know which
// output bytes each code, and so each cycle, gives.
#pragma once

#include <cstdint>
#include <vector>

namespace briskout::testing {

inline std::vector<std::uint32_t> LzwStringLengths(const std::vector<std::uint16_t>& codes) {
  std::vector<std::uint32_t> entryLength(8'192, 1);
  std::vector<std::uint32_t> lengths;
  std::uint32_t nextCode = 256;
  for (const std::uint16_t code : codes) {
    const std::uint32_t length = code < 256 ? 1 : entryLength[code];
    lengths.push_back(length);
    entryLength[nextCode] = length + 1;
    if (++nextCode == 8'192) nextCode = 256;
  }
  return lengths;
}

}  // namespace briskout::testing
