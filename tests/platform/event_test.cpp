/*
 * Checks the event that stops waits, the signals that set it, and the deadlines that bound a wait.
 * An event stays set until Reset, so one Set can end several waits.
 */
#include "platform/event.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "platform/signals.h"
#include "platform/wait.h"

namespace orvex {
namespace {

TEST(TEvent, StaysSetForEveryWaitUntilReset) {
  TEvent event;
  EXPECT_FALSE(event.IsSet());
  event.Set();
  event.Set();
  for (int waiter = 0; waiter < 2; ++waiter) {
    EXPECT_TRUE(event.IsSet());
    // Poll skips a negative descriptor, so the event alone can end this wait.
    EXPECT_EQ(WaitForFd(-1, POLLIN, 5000, &event), TWaitOutcome::woStopped);
  }
  event.Reset();
  EXPECT_FALSE(event.IsSet());
}

TEST(TEvent, TheStopSignalsSetIt) {
  TEvent stop;
  InstallStopSignals(stop);
  // With one thread, raise returns after the handler has run, so the event can be checked at once.
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(stop.IsSet());
  stop.Reset();
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(stop.IsSet());
}

TEST(PollUntil, EndsAtTheDeadlineAndNotBefore) {
  TEvent never;
  pollfd p{never.Handle(), POLLIN, 0};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PollUntil(&p, 1, TDeadline(150)), 0);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::seconds(10));
  // In slices, the wait comes back after each one.
  start = std::chrono::steady_clock::now();
  // The deadline has no end; the 20 ms slice is what brings the call back.
  EXPECT_EQ(PollUntil(&p, 1, TDeadline(-1), 20), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TDeadline, CountsDownAndNeverEndsWithoutATimeOut) {
  EXPECT_EQ(TDeadline(-1).LeftMs(), -1);
  EXPECT_FALSE(TDeadline(-1).Passed());
  EXPECT_TRUE(TDeadline(0).Passed());
  TDeadline d(60'000);
  EXPECT_GT(d.LeftMs(), 50'000);
  EXPECT_LE(d.LeftMs(), 60'000);
}

}  // namespace
}  // namespace orvex
