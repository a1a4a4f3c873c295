// Sample member contents for tests: random bytes, and text with a realistic
// amount of repetition (words of a small vocabulary, CR LF lines), the same
// bytes for the same seed on every machine.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace briskout::testing {

inline std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

inline std::string WordText(std::size_t count, unsigned seed) {
  static const char* const words[] = {"the ", "archive ",    "holds ", "entries ", "and ",
                                      "a ",   "comment\r\n", "DOS ",   "file ",    "12345 "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < count) text += words[random() % 10];
  text.resize(count);
  return text;
}

}  // namespace briskout::testing
