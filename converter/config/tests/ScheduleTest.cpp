/*
 * Checks config::IsInSchedule, which decides whether a moment, counted in days with the time as a
 * fraction, falls into a weekly window. A weekday has a start time and a duration, the latter kept
 * in its Stop field, so a window can run past midnight into the next day. Both ends count as
 * inside. At, Time and Window build the values, with day index 0 for Monday.
 */
#include "converter/config/Schedule.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using config::TFolderSchedule;

// 1 January 2024 was a Monday.
constexpr double kMonday = 45292;
// The time is added as seconds over 86400: At(kMonday, 22, 0) is 45292 + 79200 / 86400, about
// 45292.9167.
constexpr double At(double day, int hour, int minute, int second = 0) {
  return day + (hour * 3600 + minute * 60 + second) / 86400.0;
}
constexpr double Time(int hour, int minute, int second = 0) { return At(0, hour, minute, second); }

// The bit is 1 << day index, so index and mask passed to Window have to match: day 2 goes with
// Wed, which is 4.
enum : uint32_t { Mon = 1, Tue = 2, Wed = 4, Thu = 8, Fri = 16, Sat = 32, Sun = 64 };

// Stop takes a length, not a time of day: a start of 22:00 with 4:00 ends at 02:00 the next day.
TFolderSchedule Window(int day, double start, double duration, uint32_t mask) {
  TFolderSchedule s;
  s.Enabled = true;
  s.Start(day) = start;
  s.Stop(day) = duration;
  s.DayMask = mask;
  return s;
}

TEST(Schedule, IsInScheduleCases) {
  const TFolderSchedule lateMonday = Window(0, Time(22, 0), Time(4, 0), Mon);
  const TFolderSchedule instant = Window(2, Time(9, 0), 0, Wed);
  const TFolderSchedule lateSunday = Window(6, Time(23, 0), Time(2, 0), Sun);
  // Seconds and a date part of a duration do not count.
  const TFolderSchedule secondsIgnored = Window(3, Time(8, 0), Time(1, 0, 59), Thu);
  // The whole day in front is dropped, so this window runs from 08:00 to 10:00 instead of lasting
  // 26 hours.
  const TFolderSchedule datePartIgnored = Window(4, Time(8, 0), 1 + Time(2, 0), Fri);
  TFolderSchedule noDays = lateMonday;
  noDays.DayMask = 0;
  // Monday's window stays filled in while the mask names Tuesday. At 01:00 on Tuesday, the bit
  // that counts is that of the day the window began.
  TFolderSchedule otherDayOnly = lateMonday;
  otherDayOnly.DayMask = Tue;
  TFolderSchedule highBitsOnly = lateMonday;
  // Sets bit 7 and up and leaves the seven weekday bits clear, so no day is chosen.
  highBitsOnly.DayMask = 0xFFFFFF80u;
  TFolderSchedule everyDayMorning;
  for (int d = 0; d < 7; ++d) {
    everyDayMorning.Start(d) = Time(6, 0);
    everyDayMorning.Stop(d) = Time(3, 0);
  }
  everyDayMorning.DayMask = 0x7F;

  struct Case {
    const char* name;
    const TFolderSchedule& schedule;
    double now;
    bool inside;
  } cases[] = {
      {"past midnight, inside", lateMonday, At(kMonday + 1, 1, 30), true},
      {"past midnight, after end", lateMonday, At(kMonday + 1, 2, 1), false},
      {"before start", lateMonday, At(kMonday, 21, 59), false},
      {"at start", lateMonday, At(kMonday, 22, 0), true},
      {"at end", lateMonday, At(kMonday + 1, 2, 0), true},
      {"just before midnight", lateMonday, At(kMonday, 23, 59, 59), true},
      {"a week later", lateMonday, At(kMonday + 7, 23, 0), true},
      {"other weekday", lateMonday, At(kMonday + 3, 23, 0), false},
      {"zero duration at start", instant, At(kMonday + 2, 9, 0), true},
      {"zero duration after start", instant, At(kMonday + 2, 9, 0, 1), false},
      {"zero duration before", instant, At(kMonday + 2, 8, 59), false},
      {"Sunday into Monday", lateSunday, At(kMonday + 7, 0, 30), true},
      {"Sunday window on Saturday", lateSunday, At(kMonday + 5, 23, 30), false},
      {"seconds of duration ignored, end", secondsIgnored, At(kMonday + 3, 9, 0), true},
      {"seconds of duration ignored, after", secondsIgnored, At(kMonday + 3, 9, 0, 30), false},
      {"date of duration ignored, end", datePartIgnored, At(kMonday + 4, 10, 0), true},
      {"date of duration ignored, after", datePartIgnored, At(kMonday + 4, 10, 1), false},
      {"day mask 0, inside window", noDays, At(kMonday, 23, 0), false},
      {"day mask 0, after midnight", noDays, At(kMonday + 1, 1, 0), false},
      {"yesterday's bit clear", otherDayOnly, At(kMonday + 1, 1, 0), false},
      {"bits above Sunday ignored", highBitsOnly, At(kMonday, 23, 0), false},
      {"every day, Thursday", everyDayMorning, At(kMonday + 3, 7, 0), true},
      {"every day, afternoon", everyDayMorning, At(kMonday + 3, 12, 0), false},
      {"not a number", lateMonday, std::numeric_limits<double>::quiet_NaN(), false},
      {"far future", lateMonday, 1e300, false},
  };
  for (const auto& c : cases) EXPECT_EQ(config::IsInSchedule(c.schedule, c.now), c.inside) << c.name;
}

// A caller that cares about Enabled has to test it before asking.
TEST(Schedule, DisabledFlagIsNotConsulted) {
  TFolderSchedule s = Window(0, Time(22, 0), Time(4, 0), Mon);
  s.Enabled = false;
  EXPECT_TRUE(config::IsInSchedule(s, At(kMonday, 23, 0)));
}

TEST(Schedule, DayAccessorsFollowFieldOrder) {
  TFolderSchedule s;
  // A different value per day and field exposes a swapped accessor: Wednesday is index 2, so its
  // start must read 2.1.
  for (int d = 0; d < 7; ++d) {
    s.Start(d) = d + 0.1;
    s.Stop(d) = d + 0.2;
  }
  EXPECT_EQ(s.MondayStart, 0.1);
  EXPECT_EQ(s.MondayStop, 0.2);
  EXPECT_EQ(s.WednesdayStart, 2.1);
  EXPECT_EQ(s.SundayStart, 6.1);
  EXPECT_EQ(s.SundayStop, 6.2);
}

// Without a given time the result has to hold whenever the test runs, so DayMask is left at its
// default.
TEST(Schedule, SystemClockWithoutDaysIsOutside) {
  TFolderSchedule s;
  s.Enabled = true;
  EXPECT_FALSE(config::IsInSchedule(s));
}

}  // namespace
