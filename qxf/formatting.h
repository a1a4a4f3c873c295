// Numbers, dates and bytes as qxf shows them.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace briskout::qxf {

// ISO 8601 with a blank, "2024-03-01 13:45:10", from the DOS fields as
// they stand: a month of 0 shows as 00.
std::string DateTimeText(platform::DosDateTime stamp);
// Whether the DOS words name a real moment of the calendar: a month of 1 to
// 12, a day that the month has, an hour below 24, a minute below 60 and a
// seconds field below 30 (the seconds 0 to 58).
bool IsValidStamp(platform::DosDateTime stamp);

// The modification time that extraction gives a member's file: the stamp
// read as local time in the zone in force, as seconds since the epoch and
// as ISO 8601 with that zone's offset, "1993-01-02T03:04:06+01:00". None
// for a stamp that is not valid.
struct FileTime {
  std::time_t epoch = 0;
  std::string iso;
};
std::optional<FileTime> ExtractedFileTime(platform::DosDateTime stamp);
// "40,000".
std::string Grouped(std::uint64_t number);
// "40,000th", "1st", "22nd".
std::string Ordinal(std::uint64_t number);
// strerror's text for a host errno, starting in lower case as the rest of
// a message does.
std::string HostError(int error);
// Two lower-case hex digits a byte.
std::string HexBytes(std::string_view bytes);
// The same onto the end of `out`.
void AppendHexBytes(std::string_view bytes, std::string& out);

}  // namespace briskout::qxf
