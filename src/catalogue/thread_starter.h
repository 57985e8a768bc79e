#pragma once
// Threads started off the caller's thread: the caller starts the first,
// which starts a second one and the starter and then works (a pool's first
// tasks, a walk's first and often largest files, need not wait for a dozen
// thread starts); the starter starts the rest before it begins its own work. So the
// caller (a walk) pays for one thread start however many it asks for, and
// the threads work as soon as they are made. One starter making them all
// needs no other thread to be scheduled on a busy machine, as a chain of
// threads each starting the next would.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/thread.h"

namespace orvex {

class TThreadStarter {
 public:
  // The stack of each thread: the pools list directories and digest files,
  // which needs little, and small stacks are kept for the next pool's
  // threads instead of being unmapped at the join (TThread).
  static constexpr std::size_t kStackSize = std::size_t{512} << 10;

  // Each thread runs Work once.
  explicit TThreadStarter(std::function<void()> Work);
  // Joins the threads (as Join).
  ~TThreadStarter();
  TThreadStarter(const TThreadStarter&) = delete;
  TThreadStarter& operator=(const TThreadStarter&) = delete;

  // Asks for Count threads in all (never fewer than before). Returns at
  // once; the threads come one after the other. Without resources for a
  // thread the starter ends with those it has.
  void Want(std::size_t Count);
  // Starts no more threads and waits for those started; their Work must be
  // told to return first.
  void Join();

 private:
  // What a thread does before its Work.
  enum class TRole {
    rWorker,   // nothing
    rFirst,    // starts a second worker and the starter, then works
    rStarter,  // StartRest
  };
  // Starts one thread of the Role; FMutex held, FStarting set. False, with
  // FStarting cleared, when none is wanted.
  bool StartOne(TRole Role);
  // On the starter: starts threads while more are wanted.
  void StartRest();

  const std::function<void()> FWork;
  std::atomic<std::size_t> FWanted{0};
  // True while the starter (or the caller) is starting threads.
  std::atomic<bool> FStarting{false};
  std::mutex FMutex;
  std::vector<TThread> FThreads;  // under FMutex
  bool FJoined = false;           // under FMutex
};

}  // namespace orvex
