#include "writer/lzw_encoder.h"

#include <memory>

namespace briskout::writer {

namespace {

constexpr std::uint32_t kFirstFreeCode = 256;
constexpr std::uint32_t kLastCode = 8'191;
constexpr std::uint32_t kCodesPerBlock = 256;

// The dictionary as a table indexed by (prefix code, byte). Each slot carries
// the generation in which it was defined, so that starting over is one
// increment instead of clearing the whole table.
class Dictionary {
 public:
  Dictionary() : slots_(new Slot[(kLastCode + 1) * 256]()) {}

  void StartOver() { ++generation_; }
  bool Find(std::uint16_t prefix, std::uint8_t byte, std::uint16_t& code) const {
    const Slot& slot = slots_[prefix * 256u + byte];
    if (slot.generation != generation_) return false;
    code = slot.code;
    return true;
  }
  void Define(std::uint16_t prefix, std::uint8_t byte, std::uint16_t code) {
    slots_[prefix * 256u + byte] = Slot{code, generation_};
  }

 private:
  struct Slot {
    std::uint16_t code = 0;
    std::uint32_t generation = 0;
  };
  std::unique_ptr<Slot[]> slots_;
  std::uint32_t generation_ = 1;
};

}  // namespace

std::vector<std::uint16_t> LzwCodes(std::string_view data) {
  std::vector<std::uint16_t> codes;
  if (data.empty()) return codes;
  Dictionary dictionary;
  std::uint32_t nextCode = kFirstFreeCode;
  std::uint16_t current = static_cast<std::uint8_t>(data[0]);
  for (std::size_t i = 1; i < data.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(data[i]);
    std::uint16_t longer = 0;
    if (dictionary.Find(current, byte, longer)) {
      current = longer;
      continue;
    }
    codes.push_back(current);
    if (nextCode == kLastCode) {
      // No entry for the code emitted now; the dictionary starts over at 256.
      dictionary.StartOver();
      nextCode = kFirstFreeCode;
    } else {
      dictionary.Define(current, byte, static_cast<std::uint16_t>(nextCode));
      ++nextCode;
    }
    current = byte;
  }
  codes.push_back(current);
  return codes;
}

unsigned LzwBlockWidth(std::uint32_t nextCode) {
  if (nextCode < 0x200) return 9;
  if (nextCode < 0x400) return 10;
  if (nextCode < 0x800) return 11;
  if (nextCode < 0x1000) return 12;
  return 13;
}

std::string PackLzwCodes(const std::vector<std::uint16_t>& codes) {
  std::string packed;
  std::uint32_t nextCode = kFirstFreeCode;
  for (std::size_t start = 0; start < codes.size(); start += kCodesPerBlock) {
    const unsigned width = LzwBlockWidth(nextCode);
    const std::size_t count = std::min<std::size_t>(kCodesPerBlock, codes.size() - start);
    std::string block((count * width + 7) / 8, '\0');
    std::uint64_t bits = 0;
    unsigned held = 0;
    std::size_t out = 0;
    for (std::size_t j = 0; j < count; ++j) {
      bits |= static_cast<std::uint64_t>(codes[start + j] & ((1u << width) - 1)) << held;
      for (held += width; held >= 8; held -= 8, bits >>= 8) block[out++] = static_cast<char>(bits);
    }
    if (held != 0) block[out] = static_cast<char>(bits);
    packed += block;
    // Each code raises the next code by one, and 256 codes keep the cycle
    // of 7,936 codes aligned with the blocks.
    nextCode += static_cast<std::uint32_t>(count);
    if (nextCode > kLastCode) nextCode -= kLastCode + 1 - kFirstFreeCode;
  }
  return packed;
}

std::string EncodeLzw(std::string_view data) { return PackLzwCodes(LzwCodes(data)); }

}  // namespace briskout::writer
