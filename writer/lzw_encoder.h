// An LZW encoder that writes the code stream of an LZW entry: codes numbered
// from 256, blocks of 256 codes whose width (9 to 13 bits) comes from the
// next code at the block's start, packed least significant bit first. The
// next code goes from 8,191 back to 256 with an empty dictionary, and the
// code emitted while it is 8,191 defines no entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace briskout::writer {

// The codes that encode `data`.
std::vector<std::uint16_t> LzwCodes(std::string_view data);

// The width of the block that starts while `nextCode` is the next code.
unsigned LzwBlockWidth(std::uint32_t nextCode);

// Packs codes into blocks; the last block is cut to the bytes its codes need.
// The codes are taken as they stand, so malformed streams can be written too.
std::string PackLzwCodes(const std::vector<std::uint16_t>& codes);

// LzwCodes and PackLzwCodes together.
std::string EncodeLzw(std::string_view data);

}  // namespace briskout::writer
