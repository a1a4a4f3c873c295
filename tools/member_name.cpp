/*
 * Turns a file's base name into the name an archive stores, or into the reason for refusing it.
 * StoredNameFor upper-cases first, so that the checks see no a to z, then tests the shape around
 * the dot and last the characters. The first check to fail picks the message, and exactly one of
 * the two result fields is filled.
 */
#include "tools/member_name.h"

#include <cstdint>

#include "platform/dos_case.h"

namespace briskout::tools {

namespace {

constexpr std::size_t kMaxBaseChars = 8;
constexpr std::size_t kMaxExtensionChars = 3;

// Letters, digits, the punctuation that DOS allows in a name, and the bytes
// of the code page above 127. Blanks, control bytes, separators and the
// wildcard and redirection characters are not among them.
bool IsNameCharacter(char c) {
  // A plain char may be signed, and codes from 128 up would then compare as negative.
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte >= 128) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

StoredName Refused(std::string problem) { return StoredName{"", std::move(problem)}; }

}  // namespace

StoredName StoredNameFor(std::string_view baseName) {
  const std::string name = platform::DosUpperCase(baseName);
  if (name.empty()) return Refused("an empty name");

  const std::size_t dot = name.find('.');
  // Without a dot, npos makes this the whole name. ".RC" has its dot at 0 and so an empty base.
  const std::string_view base = std::string_view(name).substr(0, dot);
  if (base.empty()) return Refused("nothing before the \".\"");
  if (base.size() > kMaxBaseChars) return Refused("more than 8 characters before the extension");
  if (dot != std::string::npos) {
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension.find('.') != std::string_view::npos) return Refused("more than one \".\"");
    if (extension.empty()) return Refused("nothing after the \".\"");
    if (extension.size() > kMaxExtensionChars) {
      return Refused("more than 3 characters after the \".\"");
    }
  }
  for (char c : name) {
    // Only one dot can get this far, since a second was refused above.
    if (c == '.' || IsNameCharacter(c)) continue;
    const auto byte = static_cast<unsigned>(static_cast<std::uint8_t>(c));
    if (byte < 32 || byte == 127)
      return Refused("a control character (code " + std::to_string(byte) + ")");
    return Refused(std::string("the character '") + c + "', which DOS does not allow in a name");
  }
  return StoredName{name, ""};
}

}  // namespace briskout::tools
