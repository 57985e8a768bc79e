#include "catalogue/thread_starter.h"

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

TEST(ThreadStarter, StartsTheThreadsAskedForAndNoMore) {
  HeldWork work;
  TThreadStarter threads([&] { work.Run(); });
  threads.Want(5);
  ASSERT_TRUE(work.WaitForRunning(5));
  threads.Want(3);  // never fewer
  threads.Want(9);
  ASSERT_TRUE(work.WaitForRunning(9));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(work.Running(), 9);
  work.Release();
  threads.Join();
  EXPECT_EQ(work.Running(), 9);
}

TEST(ThreadStarter, CountsRaisedFromSeveralThreadsWhileItRuns) {
  HeldWork work;
  TThreadStarter threads([&] { work.Run(); });
  std::vector<std::thread> askers;
  for (int i = 1; i <= 8; ++i)
    askers.emplace_back([&threads, i] { threads.Want(static_cast<std::size_t>(i * 2)); });
  for (auto& asker : askers) asker.join();
  ASSERT_TRUE(work.WaitForRunning(16));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(work.Running(), 16);
  work.Release();
}

// A join in the middle of the starts (the owner stops early) waits for
// every thread started and starts no more.
TEST(ThreadStarter, AJoinWhileStartingEndsTheChain) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> ran{0};
    TThreadStarter threads([&] { ++ran; });
    threads.Want(12);
    if (round % 2) std::this_thread::yield();
    threads.Join();
    const int joined = ran.load();
    threads.Want(20);  // after the join: nothing starts
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ran.load(), joined);
    EXPECT_LE(joined, 12);
  }
}

}  // namespace
}  // namespace orvex
