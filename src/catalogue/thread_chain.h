#pragma once
// Threads that start one another: the caller starts the first, and each new
// thread starts the next before it begins its work, so that the caller (a
// walk) pays for one thread start however many it asks for, and the first
// thread works while the later ones are still being made.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex {

class TThreadChain {
 public:
  // Each thread runs Work once.
  explicit TThreadChain(std::function<void()> Work);
  // Joins the threads (as Join).
  ~TThreadChain();
  TThreadChain(const TThreadChain&) = delete;
  TThreadChain& operator=(const TThreadChain&) = delete;

  // Asks for Count threads in all (never fewer than before). Returns at
  // once; the threads come one after the other. Without resources for a
  // thread the chain ends with those it has.
  void Want(std::size_t Count);
  // Starts no more threads and waits for those started; their Work must be
  // told to return first.
  void Join();

 private:
  // Starts the next thread; FMutex held, FStarting set.
  void StartOne();
  // On a new thread: starts the next one while more are wanted.
  void StartNext();

  const std::function<void()> FWork;
  std::atomic<std::size_t> FWanted{0};
  // True while a thread of the chain (or the caller) is starting the next.
  std::atomic<bool> FStarting{false};
  std::mutex FMutex;
  std::vector<std::thread> FThreads;  // under FMutex
  bool FJoined = false;               // under FMutex
};

}  // namespace orvex
