#include "bench/mixed_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace briskout::bench {

namespace {

// splitmix64: fully specified, so the data does not depend on the standard
// library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// Text: words of a fixed vocabulary drawn with weights 1/(rank + 1), so a
// few words are common and most are rare, as in prose.
class TextSource {
 public:
  explicit TextSource(std::uint64_t seed) : random_(seed) {
    Random words(0x51ED);
    static const char* const onsets[] = {"b", "c", "d", "f", "g", "h",  "l",  "m",  "n",  "p",
                                         "r", "s", "t", "v", "w", "st", "tr", "ch", "sh", "th"};
    static const char* const vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai"};
    static const char* const codas[] = {"", "", "", "n", "r", "s", "t", "nd", "ng", "ck"};
    for (int i = 0; i < kWords; ++i) {
      std::string word;
      const unsigned syllables = 1 + words.Below(3) + (i > 400 ? words.Below(2) : 0);
      for (unsigned s = 0; s < syllables; ++s) {
        word += onsets[words.Below(20)];
        word += vowels[words.Below(8)];
        word += codas[words.Below(10)];
      }
      vocabulary_.push_back(word);
    }
    std::uint64_t total = 0;
    for (int i = 0; i < kWords; ++i) {
      total += std::uint64_t{1'000'000'000} / static_cast<std::uint64_t>(i + 1);
      cumulative_.push_back(total);
    }
  }

  // Appends text until `out` holds `end` bytes (or a little more).
  void AppendUntil(std::string& out, std::size_t end) {
    while (out.size() < end) AppendSentence(out);
  }

 private:
  static constexpr int kWords = 4'000;
  static constexpr std::size_t kLineWidth = 72;

  const std::string& Word() {
    const std::uint64_t pick = random_.Next() % cumulative_.back();
    const auto at = std::upper_bound(cumulative_.begin(), cumulative_.end(), pick);
    return vocabulary_[static_cast<std::size_t>(at - cumulative_.begin())];
  }

  // Words are set into lines of at most 72 columns ending in CR LF, with an
  // empty line between paragraphs.
  void Put(std::string& out, const std::string& word) {
    if (column_ > 0 && column_ + 1 + word.size() > kLineWidth) {
      out += "\r\n";
      column_ = 0;
    } else if (column_ > 0) {
      out += ' ';
      ++column_;
    }
    out += word;
    column_ += word.size();
  }

  void AppendSentence(std::string& out) {
    const unsigned length = 4 + random_.Below(14);
    for (unsigned i = 0; i < length; ++i) {
      std::string word;
      if (random_.Below(40) == 0) {
        word = std::to_string(random_.Below(random_.Below(2) ? 100 : 2'000));
      } else {
        word = Word();
      }
      if (i == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
      if (i + 1 == length) {
        word += random_.Below(8) == 0 ? "?" : ".";
      } else if (random_.Below(9) == 0) {
        word += ",";
      }
      Put(out, word);
    }
    if (random_.Below(7) == 0) {
      out += "\r\n\r\n";
      column_ = 0;
    }
  }

  Random random_;
  std::vector<std::string> vocabulary_;
  std::vector<std::uint64_t> cumulative_;
  std::size_t column_ = 0;
};

// Binary: 32-byte records (a counter, a type, a rising offset, a name from
// a small set, small values and sparse fields), now and then a stretch of
// machine-code-like bytes from a skewed distribution.
class BinarySource {
 public:
  explicit BinarySource(std::uint64_t seed) : random_(seed) {}

  void AppendUntil(std::string& out, std::size_t end) {
    while (out.size() < end) {
      if (random_.Below(6) == 0) {
        AppendCode(out);
      } else {
        AppendRecords(out);
      }
    }
  }

 private:
  static void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  }

  void AppendRecords(std::string& out) {
    static const char* const names[] = {"CONFIG  ", "DRIVER  ", "SCREEN  ", "PRINTER ",
                                        "KEYBOARD", "MOUSE   ", "SOUND   ", "NETWORK "};
    const unsigned count = 8 + random_.Below(56);
    for (unsigned i = 0; i < count; ++i) {
      Put16(out, record_++);
      Put16(out, random_.Below(8));
      offset_ += 16 + random_.Below(512);
      Put16(out, offset_ & 0xFFFF);
      Put16(out, offset_ >> 16);
      out += names[random_.Below(8)];
      Put16(out, static_cast<std::uint32_t>(random_.Next()) & 0x0F0F);
      Put16(out, random_.Below(100));
      for (int j = 0; j < 12; ++j) {
        out += random_.Below(5) == 0 ? static_cast<char>(random_.Next()) : '\0';
      }
    }
  }

  // Opcode-like bytes: a few values are very common, a few dozen common,
  // the rest rare.
  void AppendCode(std::string& out) {
    static const std::array<std::uint8_t, 16> common = {0x8B, 0x89, 0xE8, 0x50, 0x58, 0x55,
                                                        0x5D, 0xC3, 0x83, 0x74, 0x75, 0xEB,
                                                        0x33, 0xB8, 0x26, 0x00};
    const unsigned count = 256 + random_.Below(2'048);
    for (unsigned i = 0; i < count; ++i) {
      const unsigned kind = random_.Below(10);
      if (kind < 6) {
        out += static_cast<char>(common[random_.Below(16)]);
      } else if (kind < 9) {
        out += static_cast<char>(random_.Below(64));
      } else {
        out += static_cast<char>(random_.Next());
      }
    }
  }

  Random random_;
  std::uint32_t record_ = 0;
  std::uint32_t offset_ = 0;
};

constexpr std::size_t kTextSegment = 48 * 1024;
constexpr std::size_t kBinarySegment = 16 * 1024;

}  // namespace

std::string MixedData(std::size_t bytes) {
  TextSource text(1);
  BinarySource binary(2);
  std::string out;
  out.reserve(bytes + 4'096);
  while (out.size() < bytes) {
    text.AppendUntil(out, out.size() + kTextSegment);
    binary.AppendUntil(out, out.size() + kBinarySegment);
  }
  out.resize(bytes);
  return out;
}

std::string TextData(std::size_t bytes, unsigned seed) {
  TextSource text(seed);
  std::string out;
  text.AppendUntil(out, bytes);
  out.resize(bytes);
  return out;
}

}  // namespace briskout::bench
