#pragma once
// TThread: a thread with a stack of a chosen size. A pool's threads that
// need little stack get a small one: the C library keeps the stacks of ended
// threads for new ones up to a total size, and gives a larger one back to
// the system at the join, one unmapping per thread on the joining thread,
// each taking the memory-map lock that the still running threads' page
// faults wait for; eight-megabyte default stacks overflow that store after
// a few threads.
//
// Threads: a TThread object belongs to the thread that made it.

#include <cstddef>
#include <functional>
#include <memory>

namespace orvex {

class TThread {
 public:
  // Starts Work on a new thread with a stack of StackSize bytes (at least
  // the system's minimum); throws std::system_error when no thread can be
  // started. An exception that leaves Work ends the program, as with
  // std::thread.
  TThread(std::function<void()> Work, std::size_t StackSize);
  // Joins the thread when Join was not called.
  ~TThread();
  TThread(TThread&&) noexcept;
  TThread& operator=(TThread&&) = delete;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Waits until Work has returned; once.
  void Join();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace orvex
