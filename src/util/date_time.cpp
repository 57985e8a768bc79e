/*
 * Converts between calendar fields, file times and day-count doubles, and formats them as text.
 * Calendar fields are the middle form: file times and the clock become fields first and then a
 * double, and a double is split back into fields before it is printed. A result of 0 marks a
 * failed conversion but is also the valid value of 1899-12-30 00:00, so a caller cannot tell the
 * two apart.
 */
#include "util/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace orvex {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// Day 0 of the OLE date.
constexpr sys_days kOleEpoch{std::chrono::year{1899} / 12 / 30};

}  // namespace

TDateTime SystemTimeToDateTime(const TSystemTime& F) {
  const year_month_day date{std::chrono::year{F.Year}, std::chrono::month(static_cast<unsigned>(F.Month)),
                            std::chrono::day(static_cast<unsigned>(F.Day))};
  if (F.Year < 1 || F.Year > 9999 || F.Month < 1 || F.Day < 1 || !date.ok() || F.Hour < 0 || F.Hour > 23 ||
      F.Minute < 0 || F.Minute > 59 || F.Second < 0 || F.Second > 59 || F.Millisecond < 0 ||
      F.Millisecond > 999)
    return 0;
  double days = static_cast<double>((sys_days{date} - kOleEpoch).count());
  // For 1899-12-29 06:00, days is -1 and time is 0.25; the result is -1.25, not -0.75.
  double time = (F.Hour * 3600000.0 + F.Minute * 60000.0 + F.Second * 1000.0 + F.Millisecond) / 86400000.0;
  // Before 1899-12-30 the fraction counts forward from the day's start while
  // the integer part is negative (the OLE convention).
  return days >= 0 ? days + time : days - time;
}

TSystemTime DateTimeToSystemTime(TDateTime Value) {
  double whole = std::trunc(Value);
  // Truncation towards zero plus the absolute value undoes the negative-day form: -1.25 splits
  // into day -1 and 0.25, which is 06:00.
  double fraction = std::fabs(Value - whole);
  // Rounding can reach a full 86400000, as for 1.999999999999, so ms is compared with a whole day
  // before it is split; otherwise Hour would come out as 24.
  std::int64_t ms = std::llround(fraction * 86400000.0);
  std::int64_t days = static_cast<std::int64_t>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += Value >= 0 ? 1 : -1;
  }
  const sys_days day = kOleEpoch + std::chrono::days{days};
  const year_month_day date{day};
  TSystemTime f;
  f.Year = static_cast<int>(date.year());
  f.Month = static_cast<int>(static_cast<unsigned>(date.month()));
  f.Day = static_cast<int>(static_cast<unsigned>(date.day()));
  f.Hour = static_cast<int>(ms / 3600000);
  f.Minute = static_cast<int>(ms / 60000 % 60);
  f.Second = static_cast<int>(ms / 1000 % 60);
  f.Millisecond = static_cast<int>(ms % 1000);
  f.DayOfWeek = static_cast<int>(std::chrono::weekday{day}.c_encoding());  // 0: Sunday
  return f;
}

TDateTime FileTimeToDateTime(TFileTime FileTime, bool Local) {
  TSystemTime fields;
  if (!FileTimeToSystemTime(FileTime, Local, fields)) return 0;
  return SystemTimeToDateTime(fields);
}

TDateTime NowDateTime() { return SystemTimeToDateTime(LocalNow()); }

std::string DateTimeToStr(const TSystemTime& F) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", F.Day, F.Month, F.Year, F.Hour, F.Minute,
                F.Second);
  return text;
}

std::string DateTimeToStr(TDateTime Value) { return DateTimeToStr(DateTimeToSystemTime(Value)); }

std::string TimeToLogText(const TSystemTime& F) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", F.Hour, F.Minute, F.Second, F.Millisecond);
  return text;
}

// Failure is -1 because an empty file has the valid size 0. Time can still become 0 beside a valid
// size, when the file time does not convert.
std::int64_t FileSizeAndTime(const std::string& FileName, bool Local, TDateTime& Time) {
  TFileInfo info;
  if (!GetFileInfo(FileName, info) || info.Directory) return -1;
  Time = FileTimeToDateTime(info.LastWrite, Local);
  return info.Size;
}

}  // namespace orvex
