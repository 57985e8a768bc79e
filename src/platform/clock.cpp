/*
 * Reads the system clocks and turns moments into calendar fields. Both the current time and a
 * given file time pass through a struct tm into FromTm, which shifts it to the ranges of
 * TSystemTime.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace orvex {

namespace {

// A tm_year of 125 with tm_mon 0 becomes year 2025, month 1. Milliseconds are cut, not rounded, so
// 999'999'999 ns gives 999 and never 1000.
void FromTm(const struct tm& t, long Nanoseconds, TSystemTime& Fields) {
  Fields.Year = t.tm_year + 1900;
  Fields.Month = t.tm_mon + 1;
  Fields.Day = t.tm_mday;
  Fields.Hour = t.tm_hour;
  Fields.Minute = t.tm_min;
  Fields.Second = t.tm_sec;
  Fields.Millisecond = static_cast<int>(Nanoseconds / 1'000'000);
  Fields.DayOfWeek = t.tm_wday;
}

TSystemTime Now(bool Local) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm t {};
  if (Local)
    localtime_r(&now.tv_sec, &t);
  else
    gmtime_r(&now.tv_sec, &t);
  TSystemTime fields;
  FromTm(t, now.tv_nsec, fields);
  return fields;
}

}  // namespace

TSystemTime LocalNow() { return Now(true); }

TSystemTime UtcNow() { return Now(false); }

bool FileTimeToSystemTime(TFileTime Time, bool Local, TSystemTime& Fields) {
  // A refused time leaves Fields untouched.
  if (Time < 0) return false;
  std::int64_t seconds, nanoseconds;
  FileTimeToUnix(Time, seconds, nanoseconds);
  time_t when = static_cast<time_t>(seconds);
  struct tm t {};
  if (!(Local ? localtime_r(&when, &t) : gmtime_r(&when, &t))) return false;
  FromTm(t, static_cast<long>(nanoseconds), Fields);
  return true;
}

TFileTime FileTimeNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return UnixToFileTime(now.tv_sec, now.tv_nsec);
}

std::int64_t TickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void SleepMs(std::int64_t Milliseconds) {
  if (Milliseconds <= 0) return;
  // 1500 ms splits into 1 s and 500'000'000 ns, as tv_nsec must stay below one billion.
  struct timespec request {
    static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1'000'000
  };
  // nanosleep writes the time left back into request, so a signal does not restart the full wait.
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

}  // namespace orvex
