/*
 * Checks how a message becomes console text: line breaks become LF, and for the journal each line
 * gets the "<n>" syslog priority that systemd reads.
 */
#include "server/console_log.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(TConsoleLog, PrefixesEachLineWithItsPriorityForTheJournal) {
  // Bits above the level are ignored, so kLogNote | 0x100 still gives <6>. Every line of a split
  // message repeats the prefix, since the journal stores lines as separate entries. Empty text
  // still yields one line.
  struct {
    std::string Text;
    std::uint32_t Level;
    bool Journal;
    std::string Expected;
  } rows[] = {
      {"ошибка", kLogError, true, "<3>ошибка\n"},
      {"сбой", 1, true, "<3>сбой\n"},
      {"warning", 3, true, "<4>warning\n"},
      {"слушает", kLogNote, true, "<6>слушает\n"},
      {"with a category", kLogNote | 0x100, true, "<6>with a category\n"},
      {"a file", kLogTrace, true, "<7>a file\n"},
      {"a result", kLogInfo, true, "<6>a result\n"},
      {"first\r\nsecond", kLogError, true, "<3>first\n<3>second\n"},
      {"", kLogNote, true, "<6>\n"},
      {"first\r\nsecond", kLogError, false, "first\nsecond\n"},
      {"plain", kLogNote, false, "plain\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(TConsoleLog::FormatLines(row.Text, row.Level, row.Journal), row.Expected);
  }
}

}  // namespace
}  // namespace orvex
