/*
 * Turns the arguments of -o into settings, one piece between commas at a time, over what `options`
 * already holds. Sizes go through ParseSize, which writes its result only on success. The first
 * bad piece ends the parse with a message, and the pieces before it stay applied.
 */
#include "qxf/mount_options.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "qxf/code_page_437.h"

namespace briskout::qxf {

namespace {

// "64M", "512KiB", "1G", "100000": false when it is none of these.
bool ParseSize(std::string_view text, std::uint64_t& bytes) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return false;
  std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  // 64MiB and 64M are the same, while 64MB is refused.
  if (unit.ends_with("iB")) unit.remove_suffix(2);
  unsigned shift = 0;
  if (unit == "K" || unit == "k") {
    shift = 10;
  } else if (unit == "M") {
    shift = 20;
  } else if (unit == "G") {
    shift = 30;
  } else if (!unit.empty()) {
    return false;
  }
  // Tested before the shift, which would drop high bits unnoticed: with G the largest number let
  // through is 2^34 - 1.
  if (number > (std::numeric_limits<std::uint64_t>::max() >> shift)) return false;
  bytes = number << shift;
  return true;
}

}  // namespace

std::string ParseMountOptions(const std::vector<std::string>& given, MountOptions& options) {
  for (const std::string& list : given) {
    std::string_view rest = list;
    while (true) {
      const std::size_t comma = rest.find(',');
      // Without a comma the count is npos, which takes all that is left. An empty piece, as after
      // a trailing comma, is refused below.
      const std::string_view option = rest.substr(0, comma);
      if (option.starts_with("cache=")) {
        if (!ParseSize(option.substr(6), options.cacheBytes)) {
          return "-o " + EscapeControls(option) + ": SIZE is a number of bytes, or of K, M or G";
        }
      } else if (option == "comment") {
        options.commentFile = true;
      } else if (option == "noxattr") {
        options.extendedAttributes = false;
      } else if (option == "allow_other") {
        options.allowOther = true;
      } else if (option != "ro") {
        return "-o " + EscapeControls(option) +
               ": not an option of mount (cache=SIZE, comment, noxattr, allow_other, ro)";
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return {};
}

}  // namespace briskout::qxf
