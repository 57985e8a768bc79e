// A plain FIFO of tasks under one lock: an apply task copies a whole file,
// so the lock is taken a few times per file and never contended for long.
#include "sync/operation_pool.h"

namespace orvex {

TOperationPool::TOperationPool(int Threads) {
  if (Threads < 1) Threads = 1;
  FThreads.reserve(static_cast<std::size_t>(Threads));
  for (int i = 0; i < Threads; ++i) FThreads.emplace_back([this] { Work(); });
}

TOperationPool::~TOperationPool() { Stop(); }

void TOperationPool::Queue(std::function<void()> Task) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FTasks.push_back(std::move(Task));
  }
  FWake.notify_one();
}

void TOperationPool::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
    dropped.swap(FTasks);
  }
  FWake.notify_all();
  for (std::thread& t : FThreads)
    if (t.joinable()) t.join();
  // Destroyed here, outside the lock: each breaks its future's promise.
  dropped.clear();
}

void TOperationPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FWake.wait(lock, [this] { return FStopping || !FTasks.empty(); });
      if (FStopping) return;
      task = std::move(FTasks.front());
      FTasks.pop_front();
    }
    task();  // a packaged task: what it throws goes into its future
  }
}

}  // namespace orvex
