#include "catalogue/thread_chain.h"

#include <system_error>
#include <utility>

namespace orvex {

TThreadChain::TThreadChain(std::function<void()> Work) : FWork(std::move(Work)) {}

TThreadChain::~TThreadChain() { Join(); }

void TThreadChain::Want(std::size_t Count) {
  std::size_t wanted = FWanted.load();
  while (wanted < Count && !FWanted.compare_exchange_weak(wanted, Count)) {
  }
  if (Count <= wanted) return;
  // A chain that is running takes the new count into account; otherwise
  // this thread starts the first of the new ones.
  if (FStarting.exchange(true)) return;
  std::lock_guard<std::mutex> lock(FMutex);
  StartOne();
}

void TThreadChain::StartOne() {
  if (FJoined || FThreads.size() >= FWanted.load()) {
    FStarting = false;
    return;
  }
  try {
    FThreads.emplace_back([this] {
      StartNext();
      FWork();
    });
  } catch (const std::system_error&) {
    // No more for now; a later Want tries again.
    FWanted = FThreads.size();
    FStarting = false;
  }
}

void TThreadChain::StartNext() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      StartOne();
      if (FStarting) return;  // the thread just started goes on
    }
    // The chain ended; a count raised meanwhile found it still running and
    // left the start to it.
    std::size_t started = 0;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      started = FJoined ? FWanted.load() : FThreads.size();
    }
    if (started >= FWanted.load() || FStarting.exchange(true)) return;
  }
}

void TThreadChain::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FJoined = true;
    threads.swap(FThreads);
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace orvex
