/*
 * Checks conversions between calendar fields, day numbers held in a double, file times and text,
 * and the query for a file's size and time. The day number is the common form that most of these
 * conversions pass through.
 */
#include "util/date_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

// Before the base day the time of day still counts away from zero: 1899-12-29 06:00 is day -1 plus
// a quarter, written -1.25 and not -0.75.
TEST(DateTime, OleDatesCountDaysFrom18991230) {
  struct {
    TSystemTime Fields;
    double Value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},      {{1899, 12, 31, 12, 0, 0, 0}, 1.5},
      {{1900, 1, 1, 6, 0, 0, 0}, 2.25},       {{2000, 1, 1, 0, 0, 0, 0}, 36526.0},
      {{2024, 2, 29, 18, 0, 0, 0}, 45351.75}, {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {{1600, 3, 1, 0, 0, 0, 0}, -109511.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_DOUBLE_EQ(SystemTimeToDateTime(c.Fields), c.Value);
    TSystemTime back = DateTimeToSystemTime(c.Value);
    EXPECT_EQ(back.Year, c.Fields.Year);
    EXPECT_EQ(back.Month, c.Fields.Month);
    EXPECT_EQ(back.Day, c.Fields.Day);
    EXPECT_EQ(back.Hour, c.Fields.Hour);
  }
  EXPECT_EQ(DateTimeToSystemTime(46374.0).DayOfWeek, 5);            // 2026-12-18, a Friday
  EXPECT_EQ(DateTimeToSystemTime(-1.25).DayOfWeek, 5);              // 1899-12-29, a Friday
  // Invalid fields give 0.0, which is also the value of 1899-12-30 itself.
  EXPECT_EQ(SystemTimeToDateTime({2023, 2, 29, 0, 0, 0, 0}), 0.0);  // no such day
  EXPECT_EQ(SystemTimeToDateTime({2023, 13, 1, 0, 0, 0, 0}), 0.0);
}

TEST(DateTime, Texts) {
  TSystemTime t{2026, 3, 7, 9, 5, 4, 32};
  EXPECT_EQ(DateTimeToStr(t), "07.03.2026 09:05:04");
  EXPECT_EQ(TimeToLogText(t), "09:05:04.032");
  EXPECT_EQ(DateTimeToStr(SystemTimeToDateTime(t)), "07.03.2026 09:05:04");
}

TEST(DateTime, FileTimeInUtcAndLocal) {
  // 2001-09-09 01:46:40 UTC is 1e9 seconds after 1970.
  TFileTime t = UnixToFileTime(1000000000, 0);
  EXPECT_EQ(DateTimeToStr(FileTimeToDateTime(t, false)), "09.09.2001 01:46:40");
  EXPECT_EQ(FileTimeToDateTime(-1, false), 0.0);
  const char* old = getenv("TZ");
  // The text is copied because a later setenv may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  // POSIX reverses the sign: "UTC-3" lies three hours east of UTC, so 01:46:40 becomes 04:46:40.
  setenv("TZ", "UTC-3", 1);
  tzset();
  EXPECT_EQ(DateTimeToStr(FileTimeToDateTime(t, true)), "09.09.2001 04:46:40");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(FileSizeAndTime, GivesSizeOrMinusOne) {
  ScopedTempDir dir;
  WriteFile(dir / "empty", "");
  WriteFile(dir / "five", "12345");
  TDateTime time = 42;
  EXPECT_EQ(FileSizeAndTime(dir.Path().string(), true, time), -1);  // a directory
  EXPECT_EQ(FileSizeAndTime(dir / "missing", true, time), -1);
  EXPECT_EQ(time, 42);  // unchanged
  // An empty file gives 0, which keeps it distinct from the -1 of a folder or a missing file.
  EXPECT_EQ(FileSizeAndTime(dir / "empty", true, time), 0);
  // Day 40000 falls in 2009, so this only shows that a recent time was stored.
  EXPECT_GT(time, 40000);
  EXPECT_EQ(FileSizeAndTime(dir / "five", false, time), 5);
}

}  // namespace
}  // namespace orvex
