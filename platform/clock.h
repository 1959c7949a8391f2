#pragma once
// Offsets from UTC as the C library's time zone (TZ) gives them, daylight
// saving included, for texts that carry the offset in force at a moment.
#include <ctime>
#include <string>

namespace platform::clock {

// Minutes east of UTC in force at the moment (New York in July: -240).
int UtcOffsetMinutesAt(std::time_t moment);

// Minutes east of UTC in force at a local wall time (month 1-12). A wall time
// that a clock change skips or repeats takes the offset the C library
// chooses for it; a time it cannot place gives 0.
int UtcOffsetMinutesAtLocal(int year, int month, int day, int hour, int minute, int second);

// The moment a UTC wall time names (month 1-12), out-of-range fields carried
// over as the C library normalises them.
std::time_t UtcOfFields(int year, int month, int day, int hour, int minute, int second);

// The moment a local wall time names (month 1-12, daylight saving as the C
// library decides it); -1 when it cannot place it.
std::time_t LocalOfFields(int year, int month, int day, int hour, int minute, int second);

// The offset as dates carry it: sign, two-digit hours, separator, two-digit
// minutes, and the separator once more when trailing ("+05'30'", "-04:00").
// The sign belongs to the whole offset, so half an hour west stays west.
std::string OffsetText(int minutesEast, char separator, bool trailing);

}  // namespace platform::clock
