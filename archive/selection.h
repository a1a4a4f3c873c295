// Which entries a file specification selects, and where they go.
//
// A file specification is a directory part, up to and including its last "\" or
// ":", and a name part, the rest. Only the name part selects entries; only
// the directory part and the stored name make up an output path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/format.h"

namespace briskout::archive {

// Where the name part begins: after the last "\" or ":", or at 0.
std::size_t FindNamePosition(std::string_view spec);

enum class PatternMode : std::uint16_t {
  MatchAll = 0,        // "*.*": every entry
  MatchExtension = 1,  // "*.TXT": the extension, cut to three characters
  MatchPrefix = 2,     // "READ*": the characters before the first "*"
  MatchExact = 3,      // "README.TXT": the whole name
};

// The pattern that the name part of a file specification fixes: its mode and the
// characters it compares. `length` is the pattern's full length, which may
// exceed the 12 bytes kept: such a pattern matches no stored name, which
// has at most 12 characters.
struct NamePattern {
  PatternMode mode = PatternMode::MatchAll;
  std::uint32_t length = 0;
  std::uint8_t bytes[kLongestName] = {};

  // Compares a stored name, byte for byte, with the pattern.
  bool Matches(std::string_view storedName) const;
};

// Fixes the pattern mode from the name part and keeps its characters.
NamePattern FixPattern(std::string_view namePart);

// A stored name decides a path on disk, so it must be one plain file name:
// not empty, not "." or "..", and without "\", "/" or ":".
bool IsPlainFileName(std::string_view storedName);

}  // namespace briskout::archive
