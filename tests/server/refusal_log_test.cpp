/*
 * Feeds refusals with made-up times to a log that limits lines per peer and second. The time is an
 * argument of Log and Flush, so no test has to sleep, and a callback collects the written lines.
 */
#include "server/refusal_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex {
namespace {

using namespace std::chrono_literals;

TEST(TRefusalLogTest, WritesOneLineASecondPerPeerAndCountsTheRest) {
  std::vector<std::string> lines;
  TRefusalLog log([&](const std::string& Text) { lines.push_back(Text); });
  auto t0 = TRefusalLog::TClock::time_point{} + 1h;
  // 150 refusals 10 ms apart: one line in each of the seconds they span.
  for (int i = 0; i < 150; ++i) {
    // Refusal 0 at t0 is written, and 1 to 99 fall within its second and are counted. Refusal 100
    // comes at 100 × 10 ms = 1 s, so it is written with ": 99".
    log.Log("10.0.0.1", "refused " + std::to_string(i), t0 + i * 10ms);
    if (i == 10) log.Log("10.0.0.2", "other peer", t0 + i * 10ms);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "refused 0");
  EXPECT_EQ(lines[1], "other peer");
  // The first refusal of the next second carries the count of those left out.
  EXPECT_EQ(lines[2].rfind("refused 100", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find(": 99"), std::string::npos) << lines[2];
}

TEST(TRefusalLogTest, FlushWritesTheCountLeftOverOnceItsSecondIsOver) {
  std::vector<std::string> lines;
  TRefusalLog log([&](const std::string& Text) { lines.push_back(Text); });
  auto t0 = TRefusalLog::TClock::time_point{} + 1h;
  for (int i = 0; i < 5; ++i) log.Log("10.0.0.1", "refused", t0 + i * 1ms);
  log.Flush(t0 + 500ms);
  EXPECT_EQ(lines.size(), 1u) << "nothing before the second is over";
  // Exactly one second counts as over. Of five refusals one was written, which leaves 4.
  log.Flush(t0 + 1s);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("10.0.0.1"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(": 4"), std::string::npos) << lines[1];
  log.Flush(t0 + 3s);
  EXPECT_EQ(lines.size(), 2u) << "a count is written once";
  // The flushed count is gone, so this line carries no suffix.
  log.Log("10.0.0.1", "later", t0 + 3s);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "later");
}

}  // namespace
}  // namespace orvex
