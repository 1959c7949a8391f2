/*
 * Converts between moments, calendar fields and offset texts through the C library. Fields go into
 * a std::tm, shifted to its year and month bases, and then timegm reads them as UTC or mktime as
 * local time. The offset comes from the tm_gmtoff the library fills in, seconds cut to whole
 * minutes.
 */
#include "platform/clock.h"

namespace platform::clock {

int UtcOffsetMinutesAt(std::time_t moment) {
  // localtime_r need not read TZ again on its own; a changed TZ must count.
  tzset();
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return 0;
  return int(local.tm_gmtoff / 60);
}

std::time_t UtcOfFields(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

namespace {

std::tm LocalFields(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 leaves daylight saving to mktime; 0 would take a July time in New York as standard time, an
  // hour off.
  local.tm_isdst = -1;
  return local;
}

}  // namespace

int UtcOffsetMinutesAtLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm local = LocalFields(year, month, day, hour, minute, second);
  tzset();
  if (std::mktime(&local) == std::time_t(-1)) return 0;
  return int(local.tm_gmtoff / 60);
}

std::time_t LocalOfFields(int year, int month, int day, int hour, int minute, int second) {
  std::tm local = LocalFields(year, month, day, hour, minute, second);
  tzset();
  return std::mktime(&local);
}

std::string OffsetText(int minutesEast, char separator, bool trailing) {
  // Splitting the magnitude keeps the sign when the hours are zero: -30 gives 0 and 30, so
  // "-00:30".
  const long magnitude = minutesEast < 0 ? -long(minutesEast) : long(minutesEast);
  const long hours = magnitude / 60, minutes = magnitude % 60;
  std::string s(1, minutesEast < 0 ? '-' : '+');
  if (hours < 10) s += '0';
  s += std::to_string(hours);
  s += separator;
  if (minutes < 10) s += '0';
  s += std::to_string(minutes);
  if (trailing) s += separator;
  return s;
}

}  // namespace platform::clock
