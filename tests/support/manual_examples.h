// The displays of a manual page (.EX to .EE), read from the page itself so
// that tests run its examples as the reader sees them.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace briskout::testing {

// The lines of one display as roff shows them: \- as -, \(aq as ', \e as a
// backslash, and no \& or font change.
using Display = std::vector<std::string>;

inline std::string ShownText(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "\\-") == 0) {
      text += '-';
      ++i;
    } else if (line.compare(i, 4, "\\(aq") == 0) {
      text += '\'';
      i += 3;
    } else if (line.compare(i, 2, "\\e") == 0) {
      text += '\\';
      ++i;
    } else if (line.compare(i, 2, "\\&") == 0) {
      ++i;
    } else if (line.compare(i, 2, "\\f") == 0 && i + 2 < line.size()) {
      i += 2;
    } else {
      text += line[i];
    }
  }
  return text;
}

// The displays of section `section` (the words after .SH) of the page at
// `path`, relative to the source tree, in the order they stand.
inline std::vector<Display> ManualDisplays(const std::string& path, const std::string& section) {
  std::ifstream page(std::string(BRISKOUT_SOURCE_DIR) + "/" + path);
  std::vector<Display> displays;
  bool inSection = false;
  bool inDisplay = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) inSection = line == ".SH " + section;
    if (!inSection) continue;
    if (line == ".EX" || line == ".EE") {
      inDisplay = line == ".EX";
      if (inDisplay) displays.emplace_back();
      continue;
    }
    if (inDisplay) displays.back().push_back(ShownText(line));
  }
  return displays;
}

// The display's text, each line that goes on (indented by four) joined to
// the one before by a space, as the page says of lines broken to fit.
inline std::string Unbroken(const Display& display) {
  std::string text;
  for (const std::string& line : display) {
    if (line.rfind("    ", 0) == 0 && !text.empty()) {
      text.back() = ' ';
      text.append(line, 4, std::string::npos);
    } else {
      text += line;
    }
    text += '\n';
  }
  return text;
}

// The display's text as it stands, a newline after each line.
inline std::string AsShown(const Display& display) {
  std::string text;
  for (const std::string& line : display) text += line + "\n";
  return text;
}

}  // namespace briskout::testing
