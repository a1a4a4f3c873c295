// How GETDIRECTORY describes one entry to the contents listing.
#pragma once

#include <cstdint>

namespace briskout::archive {

#pragma pack(push, 1)
struct DirRecord {
  std::uint8_t name[12];  // left-aligned, blank-filled, no terminator
  std::uint8_t year;      // year - 1900: the DOS year field plus 80
  std::uint8_t month;     // the DOS fields as they stand, unchecked
  std::uint8_t day;
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;  // the DOS seconds field times 2
  std::uint32_t size;   // the member's length after expansion
};
#pragma pack(pop)

static_assert(sizeof(DirRecord) == 22, "a directory record is 22 bytes with no gaps");

}  // namespace briskout::archive
