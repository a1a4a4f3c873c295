// The text conversion of -a: which members count as text, and the
// converted bytes, the same wherever the data is cut into chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qxf/text_conversion.h"

namespace briskout::qxf {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Converts `data` cut into chunks at the given offsets.
std::string ConvertInChunks(const std::string& data, const std::vector<std::size_t>& cuts) {
  TextConverter converter;
  std::string out;
  std::size_t start = 0;
  for (const std::size_t cut : cuts) {
    converter.Convert(Bytes(data.substr(start, cut - start)), out);
    start = cut;
  }
  converter.Convert(Bytes(data.substr(start)), out);
  converter.Finish(out);
  return out;
}

TEST(QxfTextConversion, ConvertsWhereverTheChunksAreCut) {
  struct Case {
    std::string stored;
    std::string converted;
  };
  const Case cases[] = {
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"one\r\ntwo\r\n\x1a", "one\ntwo\n"},
      {"no end\x1a", "no end"},
      // A Ctrl-Z with data after it is not the closing one.
      {"a\x1a"
       "b\r\n",
       "a\x1a"
       "b\n"},
      {"a\x1a\x1a", "a\x1a"},
      // A lone CR stays, also as the last byte and before the Ctrl-Z.
      {"over\rstrike\r", "over\rstrike\r"},
      {"a\r\x1a", "a\r"},
      {"a\r\r\n", "a\r\n"},
      {"unix\n", "unix\n"},
      {"\xC9\xCD\xBB\r\n\xBA \xBA\r\n\xC8\xCD\xBC\r\n", "╔═╗\n║ ║\n╚═╝\n"},
      {"caf\x82 \xE1 \x9C\xFF", "café ß £\u00a0"},
      {"", ""},
      {"\x1a", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertInChunks(c.stored, {}), c.converted) << c.stored;
    for (std::size_t cut = 0; cut <= c.stored.size(); ++cut) {
      EXPECT_EQ(ConvertInChunks(c.stored, {cut}), c.converted) << c.stored << " cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.stored.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(ConvertInChunks(c.stored, everyByte), c.converted) << c.stored << " byte by byte";
  }
}

TEST(QxfTextConversion, DetectsText) {
  const std::string line = "A line of forty-eight characters of DOS text.\r\n";
  std::string hundred(99, 'x');
  struct Case {
    std::string data;
    bool text;
  };
  const Case cases[] = {
      {line, true},
      {line + "\x1a", true},
      {"\xC9\xCD\xBB\r\n\xC8\xCD\xBC\r\n", true},
      {"\x1b[1;37mANSI\x1b[0m\r\n\f\ttab", true},
      {"", false},
      {line + std::string(1, '\0') + line, false},
      {"\x01\x02\x03\x04", false},
      // One other control byte in a hundred is still text, two are not.
      {hundred + "\x07", true},
      {hundred + "\x07\x07", false},
      {hundred.substr(1) + "\x1a" + "x", true},
      {hundred.substr(2) + "\x1a\x1a" + "x", false},
      {"\x7f", false},
  };
  for (const Case& c : cases) {
    TextDetector whole;
    whole.Feed(Bytes(c.data));
    EXPECT_EQ(whole.IsText(), c.text) << c.data;
    TextDetector byteByByte;
    for (const std::uint8_t byte : Bytes(c.data)) byteByByte.Feed({&byte, 1});
    EXPECT_EQ(byteByByte.IsText(), c.text) << c.data << " byte by byte";
  }
}

}  // namespace
}  // namespace briskout::qxf
