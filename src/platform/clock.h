#pragma once
// Clocks: the local date and time in calendar fields, the conversion of a
// file time to fields (in UTC or in the user's time zone), and a monotonic
// tick count. Safe from any thread (localtime_r).

#include <cstdint>

#include "platform/file_system.h"

namespace orvex {

// Calendar fields of a moment; Month 1-12, Day 1-31, DayOfWeek 0 = Sunday.
struct TSystemTime {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
  int DayOfWeek = 0;
};

// The current local date and time (the user's time zone).
TSystemTime LocalNow();
// The current UTC date and time.
TSystemTime UtcNow();
// Fields of a file time, converted to local time when Local. False when the
// time lies outside what the system can convert.
bool FileTimeToSystemTime(TFileTime Time, bool Local, TSystemTime& Fields);
// The current time as a file time (UTC).
TFileTime FileTimeNow();
// Milliseconds of CLOCK_MONOTONIC (the tick count).
std::int64_t TickCount();
// Sleeps for Milliseconds (interrupted sleeps are resumed).
void SleepMs(std::int64_t Milliseconds);

}  // namespace orvex
