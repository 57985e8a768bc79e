#include "util/date_time.h"

#include <cmath>
#include <cstdio>

namespace orvex {

namespace {

// Days from 0001-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t Year, int Month, int Day) {
  Year -= Month <= 2;
  std::int64_t era = (Year >= 0 ? Year : Year - 399) / 400;
  std::int64_t yearOfEra = Year - era * 400;
  std::int64_t dayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;  // days since 0000-03-01
}

void CivilFromDays(std::int64_t Days, int& Year, int& Month, int& Day) {
  std::int64_t era = (Days >= 0 ? Days : Days - 146096) / 146097;
  std::int64_t dayOfEra = Days - era * 146097;
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t y = yearOfEra + era * 400;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t mp = (5 * dayOfYear + 2) / 153;
  Day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  Year = static_cast<int>(y + (Month <= 2));
}

bool IsLeap(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int DaysInMonth(int Year, int Month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeap(Year) ? 29 : days[Month - 1];
}

const std::int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

TDateTime SystemTimeToDateTime(const TSystemTime& F) {
  if (F.Year < 1 || F.Year > 9999 || F.Month < 1 || F.Month > 12 || F.Day < 1 ||
      F.Day > DaysInMonth(F.Year, F.Month) || F.Hour < 0 || F.Hour > 23 || F.Minute < 0 || F.Minute > 59 ||
      F.Second < 0 || F.Second > 59 || F.Millisecond < 0 || F.Millisecond > 999)
    return 0;
  double days = static_cast<double>(DaysFromCivil(F.Year, F.Month, F.Day) - kOleEpochDays);
  double time = (F.Hour * 3600000.0 + F.Minute * 60000.0 + F.Second * 1000.0 + F.Millisecond) / 86400000.0;
  // Before 1899-12-30 the fraction counts forward from the day's start while
  // the integer part is negative (the OLE convention).
  return days >= 0 ? days + time : days - time;
}

TSystemTime DateTimeToSystemTime(TDateTime Value) {
  double whole = std::trunc(Value);
  double fraction = std::fabs(Value - whole);
  std::int64_t ms = std::llround(fraction * 86400000.0);
  std::int64_t days = static_cast<std::int64_t>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += Value >= 0 ? 1 : -1;
  }
  TSystemTime f;
  CivilFromDays(days + kOleEpochDays, f.Year, f.Month, f.Day);
  f.Hour = static_cast<int>(ms / 3600000);
  f.Minute = static_cast<int>(ms / 60000 % 60);
  f.Second = static_cast<int>(ms / 1000 % 60);
  f.Millisecond = static_cast<int>(ms % 1000);
  f.DayOfWeek = static_cast<int>(((days + kOleEpochDays + 3) % 7 + 7) % 7);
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

std::int64_t FileSizeAndTime(const std::string& FileName, bool Local, TDateTime& Time) {
  TFileInfo info;
  if (!GetFileInfo(FileName, info) || info.Directory) return -1;
  Time = FileTimeToDateTime(info.LastWrite, Local);
  return info.Size;
}

}  // namespace orvex
