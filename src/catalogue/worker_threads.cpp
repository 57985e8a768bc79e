/*
 * A positive override wins; otherwise the count comes from the environment or the cores, worked
 * out once and kept.
 */
#include "catalogue/worker_threads.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace orvex {

namespace {

std::atomic<int> gOverride{0};

int DefaultThreads() {
  // Set on the first call that finds no override; later changes to ORVEX_THREADS go unseen.
  static const int threads = [] {
    if (const char* env = std::getenv("ORVEX_THREADS")) {
      int value = std::atoi(env);
      // 1000 gives 256; 0, -2 or "abc" fall through to the cores.
      if (value > 0) return value > 256 ? 256 : value;
    }
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when it cannot tell.
    return cores == 0 ? 1 : static_cast<int>(cores);
  }();
  return threads;
}

}  // namespace

int WorkerThreads() {
  int threads = gOverride.load();
  return threads > 0 ? threads : DefaultThreads();
}

void SetWorkerThreads(int Threads) { gOverride = Threads > 0 ? Threads : 0; }

}  // namespace orvex
