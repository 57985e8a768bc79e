#pragma once
// TOperationPool: the worker threads of a parallel apply. Tasks start in the
// order they were submitted, each on the first free worker; the apply loop
// takes their results in list order through the futures it keeps.
//
// Thread rules: Submit and Stop are called from the job's thread only; tasks
// run on the workers. Stop (and the destructor) drop the tasks not yet
// started, whose futures then hold std::future_error (broken_promise), and
// wait for the running ones, so no task outlives the pool.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex {

class TOperationPool {
 public:
  // Starts Threads workers (at least one).
  explicit TOperationPool(int Threads);
  // Stop.
  ~TOperationPool();
  TOperationPool(const TOperationPool&) = delete;
  TOperationPool& operator=(const TOperationPool&) = delete;

  // Queues Task; its result (or the exception it threw) arrives through the
  // returned future. Task must stay valid until it ran or was dropped.
  template <typename TResult>
  std::future<TResult> Submit(std::function<TResult()> Task) {
    auto task = std::make_shared<std::packaged_task<TResult()>>(std::move(Task));
    std::future<TResult> result = task->get_future();
    Queue([task] { (*task)(); });
    return result;
  }
  // Drops the queued tasks and waits for the running ones; afterwards every
  // future of this pool is ready. Idempotent.
  void Stop();

 private:
  void Queue(std::function<void()> Task);
  void Work();

  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FTasks;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

}  // namespace orvex
