#include "qxf/formatting.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_time.h"

namespace briskout::qxf {

namespace {

// `value` in decimal, at least `width` digits with 0s in front (printf's
// "%0*d" for a value of 0 or more), at `at`; returns the end.
char* PutDigits(char* at, int value, int width) {
  char digits[16];
  char* start = digits + sizeof digits;
  auto rest = static_cast<unsigned>(value);
  do {
    *--start = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (int length = static_cast<int>(digits + sizeof digits - start); length < width; ++length) {
    *at++ = '0';
  }
  while (start != digits + sizeof digits) *at++ = *start++;
  return at;
}

// "1993-01-02" `between` "03:04:06" at `at`, each field of two digits or
// more (the year of four); returns the end.
char* PutDateTime(char* at, int year, int month, int day, char between, int hour, int minute,
                  int second) {
  at = PutDigits(at, year, 4);
  *at++ = '-';
  at = PutDigits(at, month, 2);
  *at++ = '-';
  at = PutDigits(at, day, 2);
  *at++ = between;
  at = PutDigits(at, hour, 2);
  *at++ = ':';
  at = PutDigits(at, minute, 2);
  *at++ = ':';
  return PutDigits(at, second, 2);
}

}  // namespace

std::string DateTimeText(platform::DosDateTime stamp) {
  char text[32];
  char* end = PutDateTime(text, stamp.Year(), stamp.Month(), stamp.Day(), ' ', stamp.Hour(),
                          stamp.Minute(), stamp.Second());
  return std::string(text, end);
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
  std::tm local{};
  result.epoch = platform::TimeFromDosDateTime(stamp, local);
  // mktime leaves the fields of the time it gives, but of a time that
  // cannot be (-1).
  if (result.epoch == -1 && localtime_r(&result.epoch, &local) == nullptr) return std::nullopt;
  const long offset = local.tm_gmtoff;
  // A zone's offset is under a day.
  const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
  // "1993-01-02T03:04:06+01:00"; the fields of localtime are never below 0.
  char text[64];
  char* at = PutDateTime(text, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 'T',
                         local.tm_hour, local.tm_min, local.tm_sec);
  *at++ = offset < 0 ? '-' : '+';
  at = PutDigits(at, minutes / 60, 2);
  *at++ = ':';
  at = PutDigits(at, minutes % 60, 2);
  result.iso.assign(text, at);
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
  std::string hex;
  AppendHexBytes(bytes, hex);
  return hex;
}

void AppendHexBytes(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* at = out.data() + start;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *at++ = kDigits[byte >> 4];
    *at++ = kDigits[byte & 15];
  }
}

}  // namespace briskout::qxf
