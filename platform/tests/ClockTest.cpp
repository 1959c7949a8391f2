/*
 * Checks UTC offsets, counted in minutes east, and their text form. Each zone is set for one pass
 * of the loop and asked about a winter and a summer noon, both as UTC seconds and as local date
 * parts, which must agree.
 */
#include "platform/clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr std::time_t kJanuaryNoonUtc = 1705320000;  // 2024-01-15 12:00 UTC
constexpr std::time_t kJulyNoonUtc = 1721044800;     // 2024-07-15 12:00 UTC

TEST(UtcOffset, FollowsTheZoneAndItsDaylightSaving) {
  struct Case {
    const char* tz;
    int january;
    int july;
  };
  // POSIX zone rules, so that the test needs no zone database.
  const Case cases[] = {
      {"UTC0", 0, 0},
      {"EST5EDT,M3.2.0,M11.1.0", -300, -240},
      {"NST3:30NDT,M3.2.0,M11.1.0", -210, -150},  // half hours west keep their sign
      {"IST-5:30", 330, 330},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 60, 120},
  };
  for (const Case& c : cases) {
    tessatest::ScopedTimeZone tz(c.tz);
    EXPECT_EQ(platform::clock::UtcOffsetMinutesAt(kJanuaryNoonUtc), c.january) << c.tz;
    EXPECT_EQ(platform::clock::UtcOffsetMinutesAt(kJulyNoonUtc), c.july) << c.tz;
    EXPECT_EQ(platform::clock::UtcOffsetMinutesAtLocal(2024, 1, 15, 12, 0, 0), c.january) << c.tz;
    EXPECT_EQ(platform::clock::UtcOffsetMinutesAtLocal(2024, 7, 15, 12, 0, 0), c.july) << c.tz;
  }
}

TEST(Clock, OffsetText) {
  struct Case {
    int minutesEast;
    char separator;
    bool trailing;
    const char* text;
  } cases[] = {
      {0, '\'', true, "+00'00'"},   {330, '\'', true, "+05'30'"}, {-240, ':', false, "-04:00"},
      {-30, '\'', true, "-00'30'"},  // half an hour west stays west
      {-210, ':', false, "-03:30"},  {840, ':', false, "+14:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::clock::OffsetText(c.minutesEast, c.separator, c.trailing), c.text) << c.minutesEast;
}

}  // namespace
