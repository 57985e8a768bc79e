#pragma once
// Date-time values: OLE automation dates, days since 1899-12-30 00:00 as a
// double whose fraction is the time of day; and their texts. Pure functions
// (the local-time conversion asks the platform for the time zone).

#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace orvex {

using TDateTime = double;

// Calendar fields (year, month, day, hour, minute, second, millisecond) to a
// date-time; 0 for fields that name no valid date.
TDateTime SystemTimeToDateTime(const TSystemTime& Fields);
// A date-time back to calendar fields (the inverse, to the millisecond).
TSystemTime DateTimeToSystemTime(TDateTime Value);
// A UTC file time to a date-time, first converted to local time when Local;
// a file time that cannot be converted gives 0.
TDateTime FileTimeToDateTime(TFileTime FileTime, bool Local);
// The current local date and time.
TDateTime NowDateTime();

// "dd.mm.yyyy hh:nn:ss": the default short date and long time form.
std::string DateTimeToStr(const TSystemTime& Fields);
std::string DateTimeToStr(TDateTime Value);
// "hh:nn:ss.zzz" (24-hour clock, milliseconds, no date).
std::string TimeToLogText(const TSystemTime& Fields);

// Looks FileName up without opening it: a missing name or a directory gives
// -1 and leaves Time unchanged; otherwise Time := the last-write time (local
// when Local) and the result is the size in bytes.
std::int64_t FileSizeAndTime(const std::string& FileName, bool Local, TDateTime& Time);

}  // namespace orvex
