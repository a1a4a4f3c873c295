// DOS dates and times to and from host time, in local time.
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "tests/support/platform_tree.h"

namespace briskout::platform {
namespace {

using testing::Stamp;

// Runs in a zone with summer time, so that local time is seen to be used.
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty saved_ means TZ was not set, which TearDown must tell from a TZ that had a value.
    // The text is copied because the setenv below may invalidate what getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // UTC+1 in winter, UTC+2 from the last Sunday of March to the last Sunday of October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Without this, later tests in the same process could go on in the zone set above.
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, ConvertsInLocalTimeBothWays) {
  EXPECT_EQ(TimeFromDosDateTime(Stamp(2024, 7, 1, 12, 0, 0)), 1719828000);  // 10:00 UTC
  EXPECT_EQ(TimeFromDosDateTime(Stamp(2024, 1, 15, 8, 0, 0)), 1705302000);  // 07:00 UTC
  // The stamps have even seconds, since DOS time counts in two-second steps, and lie outside the
  // October hour that local time passes twice, so each has one exact inverse.
  for (const DosDateTime stamp :
       {Stamp(1980, 1, 1, 0, 0, 0), Stamp(1999, 12, 31, 23, 59, 58), Stamp(2000, 2, 29, 6, 7, 8),
        Stamp(2024, 7, 1, 12, 34, 56), Stamp(2107, 12, 31, 23, 59, 58)}) {
    EXPECT_EQ(DosDateTimeFromTime(TimeFromDosDateTime(stamp)), stamp)
        << stamp.date << " " << stamp.time;
  }
}

TEST_F(LocalTimeTest, RoundsSecondsDownToEven) {
  const std::time_t even = TimeFromDosDateTime(Stamp(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(DosDateTimeFromTime(even + 1), Stamp(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(DosDateTimeFromTime(even + 2), Stamp(2001, 2, 3, 4, 5, 8));
}

TEST_F(LocalTimeTest, ClampsToTheDosRange) {
  const std::time_t first = TimeFromDosDateTime(kEarliestDosDateTime);
  const std::time_t last = TimeFromDosDateTime(kLatestDosDateTime);
  EXPECT_EQ(kEarliestDosDateTime, Stamp(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(kLatestDosDateTime, Stamp(2107, 12, 31, 23, 59, 58));
  for (const std::time_t early :
       {first - 1, std::time_t{0}, std::time_t{-1}, std::numeric_limits<std::time_t>::min()}) {
    EXPECT_EQ(DosDateTimeFromTime(early), kEarliestDosDateTime) << early;
  }
  // last is 23:59:58, so last + 1 only rounds down to it; last + 2 is 2108-01-01 00:00:00, the
  // first moment that needs the clamp.
  for (const std::time_t late :
       {last + 1, last + 2, last + 86400 * 400, std::numeric_limits<std::time_t>::max()}) {
    EXPECT_EQ(DosDateTimeFromTime(late), kLatestDosDateTime) << late;
  }
}

// The bit fields can hold a month up to 15, a day of 0, an hour up to 31, a minute up to 63 and a
// second up to 62. Such values carry into the next larger field: month 15 of 1990 is March 1991,
// and day 0 of March is 28 February. Clamping comes only on the way back to a stamp.
TEST_F(LocalTimeTest, CarriesFieldsOutsideTheCalendarOver) {
  const struct {
    DosDateTime odd;
    DosDateTime normal;
  } cases[] = {
      {Stamp(1990, 13, 1, 10, 0, 0), Stamp(1991, 1, 1, 10, 0, 0)},
      {Stamp(1990, 15, 1, 10, 0, 0), Stamp(1991, 3, 1, 10, 0, 0)},
      {Stamp(1990, 0, 1, 10, 0, 0), Stamp(1989, 12, 1, 10, 0, 0)},
      {Stamp(1990, 3, 0, 10, 0, 0), Stamp(1990, 2, 28, 10, 0, 0)},
      {Stamp(1990, 1, 1, 24, 0, 0), Stamp(1990, 1, 2, 0, 0, 0)},
      {Stamp(1990, 1, 1, 31, 0, 0), Stamp(1990, 1, 2, 7, 0, 0)},
      {Stamp(1990, 1, 1, 10, 60, 0), Stamp(1990, 1, 1, 11, 0, 0)},
      {Stamp(1990, 1, 1, 10, 63, 0), Stamp(1990, 1, 1, 11, 3, 0)},
      {Stamp(1990, 1, 1, 10, 0, 60), Stamp(1990, 1, 1, 10, 1, 0)},
      {Stamp(1990, 1, 1, 10, 0, 62), Stamp(1990, 1, 1, 10, 1, 2)},
      {DosDateTime{0, 0}, kEarliestDosDateTime},          // 1979-11-30
      {DosDateTime{0xFFFF, 0xFFFF}, kLatestDosDateTime},  // into 2108
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosDateTimeFromTime(TimeFromDosDateTime(c.odd)), c.normal)
        << c.odd.date << " " << c.odd.time;
  }
}

}  // namespace
}  // namespace briskout::platform
