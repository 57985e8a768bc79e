/*
 * Decides how many threads to use and spreads an index range over them. An override wins over the
 * default, which comes from the environment or the core count. ParallelFor has no fixed shares:
 * the caller and its helpers claim chunks from one counter until it passes Count.
 */
#include "catalogue/worker_threads.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace orvex {

namespace {

std::atomic<int> gOverride{0};

int DefaultThreads() {
  // Worked out on the first call and then kept, so later changes of the variable have no effect.
  // Text that is not a number reads as 0 and falls through to the core count; 1000 is cut to 256.
  static const int threads = [] {
    if (const char* env = std::getenv("ORVEX_THREADS")) {
      int value = std::atoi(env);
      if (value > 0) return value > 256 ? 256 : value;
    }
    unsigned cores = std::thread::hardware_concurrency();
    // The library may report 0 when it cannot tell the number of cores.
    return cores == 0 ? 1 : static_cast<int>(cores);
  }();
  return threads;
}

// Below this many items a thread costs more than it saves.
constexpr std::size_t kParallelMinimum = 256;
// Items claimed at a time: few enough to balance, many enough to keep the
// shared counter cold.
constexpr std::size_t kChunk = 64;

}  // namespace

int WorkerThreads() {
  int threads = gOverride.load();
  return threads > 0 ? threads : DefaultThreads();
}

void SetWorkerThreads(int Threads) { gOverride = Threads > 0 ? Threads : 0; }

void ParallelFor(std::size_t Count, const std::function<void(std::size_t)>& Body) {
  const int threads = WorkerThreads();
  if (threads <= 1 || Count < kParallelMinimum) {
    for (std::size_t i = 0; i < Count; ++i) Body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    while (true) {
      // Relaxed order is enough, as the counter only hands out ranges; the joins make the results
      // visible to the caller. With Count 300 the chunks start at 0, 64, 128, 192 and 256, the
      // last ending at 300.
      std::size_t begin = next.fetch_add(kChunk, std::memory_order_relaxed);
      if (begin >= Count) return;
      const std::size_t end = begin + kChunk < Count ? begin + kChunk : Count;
      for (std::size_t i = begin; i < end; ++i) Body(i);
    }
  };
  std::vector<std::thread> workers;
  const std::size_t helpers = static_cast<std::size_t>(threads) - 1;
  // No more helpers than chunks: 300 items start at most five, however many threads are allowed.
  for (std::size_t t = 0; t < helpers && t * kChunk < Count; ++t) workers.emplace_back(work);
  work();
  for (auto& worker : workers) worker.join();
}

}  // namespace orvex
