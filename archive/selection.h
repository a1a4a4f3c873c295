// Which entries a file specification selects, and where they go.
//
// A specification is a directory part, up to and including its last "\" or
// ":", and a name part, the rest. Only the name part selects entries; only
// the directory part and the stored name make up an output path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/work_area.h"

namespace briskout::archive {

// Where the name part begins: after the last "\" or ":", or at 0.
std::size_t FindNamePosition(std::string_view spec);

// Fixes the pattern mode from the name part and copies its pattern into the
// 12-byte pattern buffer. A pattern longer than the buffer keeps its full
// length, so that it matches no stored name, which has at most 12 characters.
void FixPattern(std::string_view namePart, ControlBlock& control, std::uint8_t* patternBuffer);

// Compares a stored name, byte for byte, with the fixed pattern.
bool NameMatches(const ControlBlock& control, const std::uint8_t* patternBuffer,
                 std::string_view storedName);

// A stored name decides a path on disk, so it must be one plain file name:
// not empty, not "." or "..", and without "\", "/" or ":".
bool IsPlainFileName(std::string_view storedName);

}  // namespace briskout::archive
