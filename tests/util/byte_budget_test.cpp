#include "util/byte_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvex {
namespace {

TEST(TByteBudget, WaitsForRoomAndLetsAnOversizedLeaseGoAlone) {
  TByteBudget budget(100);
  ASSERT_TRUE(budget.Acquire(60, nullptr));
  std::atomic<bool> second{false};
  std::thread waiter([&] {
    EXPECT_TRUE(budget.Acquire(50, nullptr));  // 60 + 50 > 100: waits
    second = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second);
  budget.Release(60);
  waiter.join();
  EXPECT_TRUE(second);
  EXPECT_EQ(budget.InUse(), 50);
  budget.Release(50);
  // More than the whole budget, with nothing else leased: served alone.
  EXPECT_TRUE(budget.Acquire(1000, nullptr));
  budget.Release(1000);
  EXPECT_EQ(budget.InUse(), 0);
}

TEST(TByteBudget, TryAcquireLeasesOnlyWhatFitsNow) {
  TByteBudget budget(100);
  EXPECT_TRUE(budget.TryAcquire(1000));  // alone, like Acquire
  EXPECT_FALSE(budget.TryAcquire(1));
  budget.Release(1000);
  EXPECT_TRUE(budget.TryAcquire(60));
  EXPECT_FALSE(budget.TryAcquire(41));
  EXPECT_EQ(budget.InUse(), 60);  // a refusal leases nothing
  EXPECT_TRUE(budget.TryAcquire(40));
  budget.Release(100);
  EXPECT_EQ(budget.InUse(), 0);
}

TEST(TByteBudget, AWaitEndsWhenTheServerStops) {
  TByteBudget budget(10);
  TEvent stop;
  ASSERT_TRUE(budget.Acquire(10, &stop));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Set();
  });
  EXPECT_FALSE(budget.Acquire(5, &stop));
  stopper.join();
  {
    TBudgetLease lease(&budget, 10);  // gives the first lease back
  }
  EXPECT_EQ(budget.InUse(), 0);
}

}  // namespace
}  // namespace orvex
