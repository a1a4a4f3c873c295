#include "qxf/formatting.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_time.h"

namespace briskout::qxf {

std::string DateTimeText(platform::DosDateTime stamp) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (stamp.date >> 9u),
                (stamp.date >> 5u) & 15u, stamp.date & 31u, stamp.time >> 11u,
                (stamp.time >> 5u) & 63u, (stamp.time & 31u) * 2u);
  return text;
}

bool IsValidStamp(platform::DosDateTime stamp) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int month = stamp.Month();
  if (month < 1 || month > 12) return false;
  const int year = stamp.Year();
  // Every fourth year from 1980 to 2107 is a leap year but 2100.
  const bool leap = year % 4 == 0 && year != 2100;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return stamp.Day() >= 1 && stamp.Day() <= days && stamp.Hour() < 24 && stamp.Minute() < 60 &&
         stamp.Second() < 60;
}

std::optional<FileTime> ExtractedFileTime(platform::DosDateTime stamp) {
  if (!IsValidStamp(stamp)) return std::nullopt;
  // The very conversion that dates an extracted file, then the moment it
  // gives as the zone shows it (a stamp in the hour skipped in spring comes
  // out an hour on, as the file's time does).
  FileTime result;
  result.epoch = platform::TimeFromDosDateTime(stamp);
  std::tm local{};
  if (localtime_r(&result.epoch, &local) == nullptr) return std::nullopt;
  const long offset = local.tm_gmtoff;
  // A zone's offset is under a day.
  const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  result.iso = text;
  return result;
}

std::string Grouped(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Ordinal(std::uint64_t number) {
  const std::uint64_t lastTwo = number % 100;
  const char* suffix = "th";
  if (lastTwo < 11 || lastTwo > 13) {
    switch (number % 10) {
      case 1: suffix = "st"; break;
      case 2: suffix = "nd"; break;
      case 3: suffix = "rd"; break;
      default: break;
    }
  }
  return Grouped(number) + suffix;
}

std::string HostError(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace briskout::qxf
