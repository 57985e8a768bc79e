#include "catalogue/thread_starter.h"

#include <system_error>
#include <utility>

namespace orvex {

TThreadStarter::TThreadStarter(std::function<void()> Work) : FWork(std::move(Work)) {}

TThreadStarter::~TThreadStarter() { Join(); }

void TThreadStarter::Want(std::size_t Count) {
  std::size_t wanted = FWanted.load();
  while (wanted < Count && !FWanted.compare_exchange_weak(wanted, Count)) {
  }
  if (Count <= wanted) return;
  // A starter at work takes the new count into account; otherwise this
  // thread starts the first, which starts one that starts the rest.
  if (FStarting.exchange(true)) return;
  std::lock_guard<std::mutex> lock(FMutex);
  StartOne(TRole::rFirst);
}

bool TThreadStarter::StartOne(TRole Role) {
  if (FJoined || FThreads.size() >= FWanted.load()) {
    FStarting = false;
    return false;
  }
  try {
    FThreads.emplace_back(
        [this, Role] {
          if (Role == TRole::rFirst) {
            std::lock_guard<std::mutex> lock(FMutex);
            if (StartOne(TRole::rWorker)) StartOne(TRole::rStarter);
          }
          if (Role == TRole::rStarter) StartRest();
          FWork();
        },
        kStackSize);
  } catch (const std::system_error&) {
    // No more for now; a later Want tries again.
    FWanted = FThreads.size();
    FStarting = false;
    return false;
  }
  return true;
}

void TThreadStarter::StartRest() {
  for (;;) {
    for (;;) {
      std::lock_guard<std::mutex> lock(FMutex);
      if (!StartOne(TRole::rWorker)) break;
    }
    // Done; a count raised meanwhile found the starter still at work and
    // left the start to it.
    std::size_t started = 0;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      started = FJoined ? FWanted.load() : FThreads.size();
    }
    if (started >= FWanted.load() || FStarting.exchange(true)) return;
  }
}

void TThreadStarter::Join() {
  std::vector<TThread> threads;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FJoined = true;
    threads.swap(FThreads);
  }
  for (auto& thread : threads) thread.Join();
}

}  // namespace orvex
