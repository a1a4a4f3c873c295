// Conversion between the DOS date and time words and host time, in local
// time as DOS keeps it. Pure functions, apart from the host's time zone.
#pragma once

#include <ctime>

#include "platform/dos.h"

namespace briskout::platform {

// The earliest and the latest stamp that the DOS words can hold:
// 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
inline constexpr DosDateTime kEarliestDosDateTime = DosDateTime::Of(1980, 1, 1, 0, 0, 0);
inline constexpr DosDateTime kLatestDosDateTime = DosDateTime::Of(2107, 12, 31, 23, 59, 58);

// The DOS stamp of a host time: local time, seconds rounded down to even,
// clamped to the DOS range at both ends.
DosDateTime DosDateTimeFromTime(std::time_t when);

// The host time of a DOS stamp, read as local time. Fields outside the
// calendar (month 0, hour 24, ...) are carried over as mktime does it.
std::time_t TimeFromDosDateTime(DosDateTime stamp);
// The same, and in `local` the moment as the zone shows it (localtime's
// fields of the time returned, as mktime leaves them).
std::time_t TimeFromDosDateTime(DosDateTime stamp, std::tm& local);

}  // namespace briskout::platform
