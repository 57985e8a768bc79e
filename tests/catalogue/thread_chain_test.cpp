#include "catalogue/thread_chain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

namespace orvex {
namespace {

// Work that counts its threads and holds them until released.
class HeldWork {
 public:
  void Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    ++FRunning;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return FReleased; });
  }
  // Waits (bounded) until Count threads run; false on time-out.
  bool WaitForRunning(int Count) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FRunning >= Count; });
  }
  int Running() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRunning;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(FMutex);
    FReleased = true;
    FChanged.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FRunning = 0;
  bool FReleased = false;
};

TEST(ThreadChain, StartsTheThreadsAskedForAndNoMore) {
  HeldWork work;
  TThreadChain chain([&] { work.Run(); });
  chain.Want(5);
  ASSERT_TRUE(work.WaitForRunning(5));
  chain.Want(3);  // never fewer
  chain.Want(9);
  ASSERT_TRUE(work.WaitForRunning(9));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(work.Running(), 9);
  work.Release();
  chain.Join();
  EXPECT_EQ(work.Running(), 9);
}

TEST(ThreadChain, CountsRaisedFromSeveralThreadsWhileItRuns) {
  HeldWork work;
  TThreadChain chain([&] { work.Run(); });
  std::vector<std::thread> askers;
  for (int i = 1; i <= 8; ++i)
    askers.emplace_back([&chain, i] { chain.Want(static_cast<std::size_t>(i * 2)); });
  for (auto& asker : askers) asker.join();
  ASSERT_TRUE(work.WaitForRunning(16));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(work.Running(), 16);
  work.Release();
}

// A join in the middle of the starts (the owner stops early) waits for
// every thread started and starts no more.
TEST(ThreadChain, AJoinWhileStartingEndsTheChain) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> ran{0};
    TThreadChain chain([&] { ++ran; });
    chain.Want(12);
    if (round % 2) std::this_thread::yield();
    chain.Join();
    const int joined = ran.load();
    chain.Want(20);  // after the join: nothing starts
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ran.load(), joined);
    EXPECT_LE(joined, 12);
  }
}

}  // namespace
}  // namespace orvex
