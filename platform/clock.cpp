#include "platform/clock.h"

namespace platform::clock {

int UtcOffsetMinutesAt(std::time_t moment) {
  // localtime_r need not read TZ again on its own; a changed TZ must count.
  tzset();
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return 0;
  return int(local.tm_gmtoff / 60);
}

int UtcOffsetMinutesAtLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  tzset();
  if (std::mktime(&local) == std::time_t(-1)) return 0;
  return int(local.tm_gmtoff / 60);
}

}  // namespace platform::clock
