// DOS date and time words <-> host time. The DOS words hold local time with a
// two-second step, from 1980 to 2107.
#include "platform/dos_time.h"

#include <stdlib.h>

#include <algorithm>
#include <ctime>

namespace briskout::platform {

namespace {

constexpr int kDosEpochYear = DosDateTime::kEpochYear;
constexpr int kTmYearBase = 1900;  // struct tm counts years from here
constexpr int kLastDosYear = kDosEpochYear + 127;

// Packs a broken-down local time that lies inside the DOS range.
DosDateTime PackLocalTime(const std::tm& local) {
  // A leap second (tm_sec 60) would overflow the five-bit field.
  return DosDateTime::Of(local.tm_year + kTmYearBase, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
}

// With TZ unset, the C library looks at the zone file again at every
// mktime, a system call for every file dated. Named as the zone that an
// unset TZ stands for, it is read once per run. A TZ that is set is left
// as it is.
void ReadTimeZoneOnce() {
  static const bool read = [] {
    if (getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
    tzset();
    return true;
  }();
  static_cast<void>(read);
}

}  // namespace

DosDateTime DosDateTimeFromTime(std::time_t when) {
  ReadTimeZoneOnce();
  std::tm local{};
  // localtime_r fails only for years that no int can hold: far outside the
  // range on one side or the other.
  if (localtime_r(&when, &local) == nullptr) {
    return when < 0 ? kEarliestDosDateTime : kLatestDosDateTime;
  }
  const int year = local.tm_year + kTmYearBase;
  if (year < kDosEpochYear) return kEarliestDosDateTime;
  if (year > kLastDosYear) return kLatestDosDateTime;
  return PackLocalTime(local);
}

std::time_t TimeFromDosDateTime(DosDateTime stamp) {
  std::tm local{};
  return TimeFromDosDateTime(stamp, local);
}

std::time_t TimeFromDosDateTime(DosDateTime stamp, std::tm& local) {
  // Every field is taken as it stands, however out of range; mktime carries
  // the excess into the next larger field, so no stamp is refused.
  ReadTimeZoneOnce();
  local = std::tm{};
  local.tm_year = stamp.Year() - kTmYearBase;
  local.tm_mon = stamp.Month() - 1;
  local.tm_mday = stamp.Day();
  local.tm_hour = stamp.Hour();
  local.tm_min = stamp.Minute();
  local.tm_sec = stamp.Second();
  local.tm_isdst = -1;  // let the zone's rules say whether summer time applies
  return std::mktime(&local);
}

}  // namespace briskout::platform
