// The input of the extraction fuzz target: five control bytes, then the
// archive. The seed generator writes inputs in the same layout.
//
//   byte 0  the calls: bits 0-1 the first call, bits 2-3 the second, bit 4
//           set when there is a second call on the same platform and
//           library (the files of the first call then exist, so the date
//           test meets them). A call is 0 or 3 UNPACKALL, 1 UNPACKNEWER
//           missing-or-newer, 2 UNPACKNEWER existing-and-newer.
//   byte 1  the file specification: an index into kSpecs (taken modulo its size)
//           when below 128; from 128 on, the next input byte n (modulo 17)
//           and then n bytes form the name part behind "OUT\".
//   byte 2  the fault injected before the first call: 0 none, otherwise
//           the operation and the kind (see ChooseFault)
//   byte 3  which occurrence of that operation it meets
//   byte 4  the byte count of a short read or write, and the device-error
//           code (modulo 16)
#pragma once

#include <cstddef>
#include <cstdint>

namespace briskout::fuzz {

inline constexpr std::size_t kExtractControlBytes = 5;

inline constexpr const char* kSpecs[] = {
    "*.*",
    "OUT\\*.*",
    "c:\\out\\*.txt",
    "OUT\\READ*",
    "OUT\\A",
    "A:*.*",
    "*",
    "OUT\\*.",
    "\\*.*",
    "OUT\\*.C",
    "OUT\\",
    "",
    "OUT/SUB\\*.*",
    "out\\b.txt",
    "OUT\\*A*",
    "OUT\\ABCDEFGHIJKLM*",
};
inline constexpr std::size_t kSpecCount = sizeof kSpecs / sizeof kSpecs[0];

// Where the archive lies: a directory that no file specification names, so that
// no created file can be the archive itself.
inline constexpr const char* kArchivePath = "ARC\\DATA.QXF";

}  // namespace briskout::fuzz
