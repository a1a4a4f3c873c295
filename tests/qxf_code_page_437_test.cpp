// Code page 437 to Unicode: the table against the C library's own
// converter, and the two forms of a member name.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "qxf/code_page_437.h"

namespace briskout::qxf {
namespace {

std::string Utf8Of(unsigned char byte) {
  std::string out;
  AppendUtf8(Cp437ToUnicode(byte), out);
  return out;
}

TEST(QxfCodePage437, EveryByteAgreesWithIconv) {
  const iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP437";
  for (unsigned value = 0; value < 256; ++value) {
    char in = static_cast<char>(value);
    char out[8] = {};
    char* inPointer = &in;
    char* outPointer = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft),
              static_cast<std::size_t>(-1));
    EXPECT_EQ(Utf8Of(static_cast<unsigned char>(value)), std::string(out, sizeof out - outLeft))
        << "byte " << value;
  }
  iconv_close(converter);
}

TEST(QxfCodePage437, KnownCharacters) {
  EXPECT_EQ(Utf8Of('A'), "A");
  EXPECT_EQ(Utf8Of(0x1B), "\x1b");
  EXPECT_EQ(Utf8Of(0x7F), "\x7f");
  EXPECT_EQ(Utf8Of(0x80), "Ç");
  EXPECT_EQ(Utf8Of(0x9E), "₧");
  EXPECT_EQ(Utf8Of(0xB3), "│");
  EXPECT_EQ(Utf8Of(0xC9), "╔");
  EXPECT_EQ(Utf8Of(0xDB), "█");
  EXPECT_EQ(Utf8Of(0xE1), "ß");
  EXPECT_EQ(Utf8Of(0xFF), "\u00a0");
}

TEST(QxfCodePage437, NamesForFilesAndForDisplay) {
  struct Case {
    std::string stored;
    std::string file;
    std::string display;
  };
  const Case cases[] = {
      {"README.TXT", "README.TXT", "README.TXT"},
      {"R\x90SUM\x90.DOC", "RÉSUMÉ.DOC", "RÉSUMÉ.DOC"},
      {"\xC9\xCD\xBB.\xE0", "╔═╗.α", "╔═╗.α"},
      {"A\x1b[2J.TXT", "A\x1b[2J.TXT", "A\\x1b[2J.TXT"},
      {"\x01\x1f\x7f\x20~", "\x01\x1f\x7f ~", "\\x01\\x1f\\x7f ~"},
      {"BELL\x07", "BELL\x07", "BELL\\x07"},
      // The controls next to the printable characters, each alone.
      {"US\x1f", "US\x1f", "US\\x1f"},
      {"DEL\x7f", "DEL\x7f", "DEL\\x7f"},
      // The last byte that is ASCII and the first that is not.
      {"~\x7f\x80", "~\x7f\u00c7", "~\\x7f\u00c7"},
      // A backslash is escaped too, so that a tab and the text \x09 differ.
      {"A\\x09\t", "A\\x09\t", "A\\\\x09\\x09"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameToUtf8(c.stored), c.file) << c.display;
    EXPECT_EQ(DisplayName(c.stored), c.display);
  }
}

TEST(QxfCodePage437, EscapedUtf8Text) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"dir/caf\xc3\xa9\x1b[2J\t\x7f.QXF", "dir/caf\xc3\xa9\\x1b[2J\\x09\\x7f.QXF"},
      // The C1 controls, U+0080 to U+009F, byte by byte; U+00A0 on is text.
      {"\xc2\x9b"
       "31mX.qxf",
       "\\xc2\\x9b31mX.qxf"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
      {"back\\slash", "back\\\\slash"},
      // Bytes outside well-formed UTF-8: a stray C1 byte, an overlong form
      // of CSI, a sequence cut short, a surrogate.
      {"\x9b"
       "1m",
       "\\x9b1m"},
      {"\xc1\x9b", "\\xc1\\x9b"},
      {"end\xe2\x82", "end\\xe2\\x82"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
  // The comment keeps its backslashes: C:\DOS reads as typed.
  EXPECT_EQ(DisplayText("C:\\DOS\x1b"), "C:\\DOS\\x1b");
}

}  // namespace
}  // namespace briskout::qxf
