/*
 * Tells whether a moment falls into a weekly time window. IsInSchedule splits the date-time into
 * whole days and milliseconds, picks the weekday, and tests yesterday's window before today's.
 * Start and Stop reach the fields of a weekday through two tables of member pointers. The
 * one-argument form takes the moment from the system clock, converted to local time.
 */
#include "converter/config/Schedule.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace config {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr double kMinDateTime = -693593;  // 1 January 0001
constexpr double kMaxDateTime = 2958466;  // 1 January 10000

// The order, Monday first, must match the bits of DayMask and the result of WeekdayOf.
double TFolderSchedule::*const kStarts[7] = {
    &TFolderSchedule::MondayStart,   &TFolderSchedule::TuesdayStart, &TFolderSchedule::WednesdayStart,
    &TFolderSchedule::ThursdayStart, &TFolderSchedule::FridayStart,  &TFolderSchedule::SaturdayStart,
    &TFolderSchedule::SundayStart};
double TFolderSchedule::*const kStops[7] = {
    &TFolderSchedule::MondayStop,   &TFolderSchedule::TuesdayStop, &TFolderSchedule::WednesdayStop,
    &TFolderSchedule::ThursdayStop, &TFolderSchedule::FridayStop,  &TFolderSchedule::SaturdayStop,
    &TFolderSchedule::SundayStop};

// The second % is needed because % keeps the sign in C++: -1 becomes 6, and 7 becomes 0.
int Day(int day) { return ((day % 7) + 7) % 7; }

// Whole days and the time of day in milliseconds. Comparing in whole
// milliseconds keeps "now equal to the end" exact despite float rounding.
int64_t DatePart(double t) { return static_cast<int64_t>(std::floor(t)); }

int64_t TimeOfDayMs(double t) {
  // NaN and infinity have no time of day and cannot be rounded to an integer.
  if (!std::isfinite(t)) return 0;
  double frac = std::fabs(t - std::trunc(t));
  int64_t ms = std::llround(frac * kMsPerDay);
  // A fraction just below 1 can round up to a full day; it wraps to 0, so the result stays below
  // kMsPerDay.
  return ms >= kMsPerDay ? ms - kMsPerDay : ms;
}

// 0 Monday ... 6 Sunday; day 0 of TDateTime was a Saturday.
int WeekdayOf(int64_t days) { return static_cast<int>(((days + 5) % 7 + 7) % 7); }

bool InWindow(const TFolderSchedule& s, int day, int64_t baseDays, int64_t nowMs) {
  int64_t start = baseDays * kMsPerDay + TimeOfDayMs(s.Start(day));
  // The duration is below 24 hours, since whole days drop out: a Stop of 1.25 counts as 6 hours.
  int64_t durationMs = TimeOfDayMs(s.Stop(day));
  int64_t hours = durationMs / 3600000;
  int64_t minutes = (durationMs / 60000) % 60;
  // A duration of 1:30:45 gives 90 minutes. With zero duration the window still holds its start
  // millisecond.
  int64_t end = start + (hours * 60 + minutes) * 60000;
  return start <= nowMs && nowMs <= end;
}

// Unlike Start and Stop this does not wrap the day, so it must get 0 to 6, as WeekdayOf gives.
bool DaySet(const TFolderSchedule& s, int day) { return (s.DayMask >> day) & 1u; }

// The local time now as a TDateTime.
double LocalNowDateTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // Days from 30 December 1899 to the local calendar date (civil-from-days).
  int y = local.tm_year + 1900;
  const unsigned m = static_cast<unsigned>(local.tm_mon + 1);
  const unsigned d = static_cast<unsigned>(local.tm_mday);
  // The year is counted from March, which puts the leap day last; January and February belong to
  // the year before.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 1970 era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  const int64_t unixDays = static_cast<int64_t>(era) * 146097 + doe - 719468;
  const int64_t days = unixDays + 25569;  // 1970-01-01 is TDateTime 25569
  const double time =
      (local.tm_hour * 3600000.0 + local.tm_min * 60000.0 + local.tm_sec * 1000.0 + double(ms)) /
      kMsPerDay;
  return static_cast<double>(days) + time;
}

}  // namespace

double& TFolderSchedule::Start(int day) { return this->*kStarts[Day(day)]; }
double& TFolderSchedule::Stop(int day) { return this->*kStops[Day(day)]; }
double TFolderSchedule::Start(int day) const { return this->*kStarts[Day(day)]; }
double TFolderSchedule::Stop(int day) const { return this->*kStops[Day(day)]; }

// The range test is negated so that NaN, which fails each comparison, is turned away too.
bool IsInSchedule(const TFolderSchedule& schedule, double now) {
  // Outside the calendar's range (years 1 to 9999) no window can hold it.
  if (!(now >= kMinDateTime && now < kMaxDateTime)) return false;
  const int64_t today = DatePart(now);
  const int64_t nowMs = today * kMsPerDay + TimeOfDayMs(now);
  const int64_t yesterday = today - 1;
  const int yesterdayDay = WeekdayOf(yesterday);
  // A Monday window from 22:00 for 4 hours holds Tuesday 01:00, and Monday's bit decides, not
  // Tuesday's.
  if (DaySet(schedule, yesterdayDay) && InWindow(schedule, yesterdayDay, yesterday, nowMs))
    return true;
  const int todayDay = WeekdayOf(today);
  return DaySet(schedule, todayDay) && InWindow(schedule, todayDay, today, nowMs);
}

bool IsInSchedule(const TFolderSchedule& schedule) {
  return IsInSchedule(schedule, LocalNowDateTime());
}

}  // namespace config
