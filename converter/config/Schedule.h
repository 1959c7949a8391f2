#pragma once
// A folder's or mail account's weekly window: one window per weekday, given by
// a start time and a duration, each day switched on by a bit of DayMask.
// Times are TDateTime values (days since 30 December 1899, the time of day as
// the fraction), in local time.
#include <cstdint>

namespace config {

struct TFolderSchedule {
  bool Enabled = false;
  // Start is a time of day; "Stop" is the window's duration (its hours and
  // minutes count; seconds and any date part are ignored).
  double MondayStart = 0;
  double MondayStop = 0;
  double TuesdayStart = 0;
  double TuesdayStop = 0;
  double WednesdayStart = 0;
  double WednesdayStop = 0;
  double ThursdayStart = 0;
  double ThursdayStop = 0;
  double FridayStart = 0;
  double FridayStop = 0;
  double SaturdayStart = 0;
  double SaturdayStop = 0;
  double SundayStart = 0;
  double SundayStop = 0;
  uint32_t DayMask = 0;  // bit 0 Monday ... bit 6 Sunday

  // day: 0 Monday ... 6 Sunday.
  double& Start(int day);
  double& Stop(int day);
  double Start(int day) const;
  double Stop(int day) const;

  bool operator==(const TFolderSchedule&) const = default;
};

// True when `now` lies in the window of yesterday or of today (both ends of a
// window belong to it; a window may run past midnight). Does not look at
// Enabled: callers test it first.
bool IsInSchedule(const TFolderSchedule& schedule, double now);
bool IsInSchedule(const TFolderSchedule& schedule);  // the local time now

}  // namespace config
