#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orvex {
namespace {

// The stack the calling thread runs on, in bytes.
std::size_t OwnStackSize() {
  pthread_attr_t attributes;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(TThread, RunsWorkOnAStackOfTheAskedSize) {
  for (std::size_t asked : {std::size_t{256} << 10, std::size_t{2} << 20}) {
    std::size_t seen = 0;
    TThread thread([&] { seen = OwnStackSize(); }, asked);
    thread.Join();
    EXPECT_GE(seen, asked);
    // Well below the 8 MiB default; a sanitizer's runtime adds to what is asked.
    EXPECT_LT(seen, asked + (std::size_t{2} << 20)) << "asked " << asked;
  }
}

TEST(TThread, JoinWaitsForWorkAndTheObjectsMoveAndJoinOnDestruction) {
  std::atomic<int> done{0};
  {
    std::vector<TThread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back(
          [&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++done;
          },
          0);
    threads.front().Join();
    threads.front().Join();  // a second join does nothing
  }
  EXPECT_EQ(done.load(), 8);
}

}  // namespace
}  // namespace orvex
