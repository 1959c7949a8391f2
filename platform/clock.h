#pragma once
// Offsets from UTC as the C library's time zone (TZ) gives them, daylight
// saving included, for texts that carry the offset in force at a moment.
#include <ctime>

namespace platform::clock {

// Minutes east of UTC in force at the moment (New York in July: -240).
int UtcOffsetMinutesAt(std::time_t moment);

// Minutes east of UTC in force at a local wall time (month 1-12). A wall time
// that a clock change skips or repeats takes the offset the C library
// chooses for it; a time it cannot place gives 0.
int UtcOffsetMinutesAtLocal(int year, int month, int day, int hour, int minute, int second);

}  // namespace platform::clock
