// Member names and text in code page 437, the code page of the DOS
// machines that wrote these archives, turned into Unicode.
//
//   Cp437ToUnicode(byte)   the character a byte stands for: 0 to 127 are
//                          ASCII, 128 to 255 the accented letters, Greek,
//                          symbols and box-drawing characters
//   AppendUtf8(c, out)     appends the UTF-8 form of a character
//   NameToUtf8(stored)     the name of the file created for a member:
//                          bytes from 128 on become their characters in
//                          UTF-8, every other byte stays as it is
//   DisplayName(stored)    the name as shown in listings and messages: as
//                          NameToUtf8, with control characters (below 32,
//                          127, and U+0080 to U+009F) written as \x1b, byte
//                          by byte, so that none reaches a terminal raw,
//                          and a backslash written as \\, so that the
//                          escaped form reads back one way only
//   DisplayText(stored)    the same, its backslashes left alone: for the
//                          comment's lines, and for the names of a mounted
//                          archive's files, where a backslash is no escape
//   EscapeControls(text)   the same escaping for text that is UTF-8
//                          already (an archive's path, a pattern typed);
//                          a byte that is not part of well-formed UTF-8 is
//                          escaped too, every other byte stays as it is
#pragma once

#include <string>
#include <string_view>

namespace briskout::qxf {

char32_t Cp437ToUnicode(unsigned char byte);

void AppendUtf8(char32_t character, std::string& out);

std::string NameToUtf8(std::string_view storedName);

std::string DisplayName(std::string_view storedName);

std::string DisplayText(std::string_view storedText);

std::string EscapeControls(std::string_view text, bool escapeBackslash = true);

}  // namespace briskout::qxf
