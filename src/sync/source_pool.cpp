/*
 * Hands out connections as leases that give themselves back when destroyed, with one mutex
 * guarding the free queue, the call counts and the growth state. A lease takes one entry from the
 * queue and raises its source's count; Release undoes both and wakes a waiter. Leases point back
 * at the pool, so it must outlive them.
 */
#include "sync/source_pool.h"

#include "base/exceptions.h"
#include "base/format.h"
#include "log/log.h"
#include "sync/sync_texts.h"

namespace orvex {

TSourcePool::TSourcePool(const ISyncSourcePtr& First, TSourceFactory Factory, std::string Settings, int Limit,
                         int Depth)
    : FFactory(std::move(Factory)),
      FSettings(std::move(Settings)),
      FLimit(std::max(Limit, 1)),
      FDepth(std::max(Depth, 1)) {
  FFree.assign(static_cast<std::size_t>(FDepth), First);
}

TSourcePool::~TSourcePool() {
  std::lock_guard lock(FLock);
  FFree.clear();
  FInUse.clear();
  FOpened.clear();
}

TSourcePool::TLease::~TLease() {
  if (FPool) FPool->Release(std::move(FSource));
}

TSourcePool::TLease TSourcePool::Acquire() {
  std::unique_lock lock(FLock);
  auto take = [&](const std::deque<ISyncSourcePtr>::iterator& It) {
    ISyncSourcePtr source = std::move(*It);
    FFree.erase(It);
    ++FInUse[source.get()];
    return TLease(this, std::move(source));
  };
  for (;;) {
    // An idle connection first, then a new one, then a share of a busy one.
    for (auto it = FFree.begin(); it != FFree.end(); ++it)
      if (FInUse[it->get()] == 0) return take(it);
    if (FFactory && !FRefused && FCount < FLimit) {
      // The slot is reserved before the lock is dropped, so threads opening at once cannot pass
      // the limit. Open must run unlocked: on failure it calls Opened, which takes the same mutex.
      ++FCount;
      lock.unlock();
      ISyncSourcePtr opened = Open();
      lock.lock();
      if (opened) {
        FOpened.push_back(opened);
        // The caller holds one of the new connection's calls and the queue gets the rest: three
        // entries for a depth of 4.
        for (int more = 1; more < FDepth; ++more) FFree.push_back(opened);
        ++FInUse[opened.get()];
        return TLease(this, std::move(opened));
      }
      --FCount;
      FRefused = true;
      continue;
    }
    if (!FFree.empty()) return take(FFree.begin());
    FFreed.wait(lock);
  }
}

int TSourcePool::Opened() const {
  std::lock_guard lock(FLock);
  return 1 + static_cast<int>(FOpened.size());
}

ISyncSourcePtr TSourcePool::Open() {
  std::string why;
  try {
    ISyncSourcePtr source = FFactory();
    std::string reply;
    CheckSyncCall(source->ExchangeSettings(FSettings, reply));
    if (!reply.empty()) return source;
    why = kErrNoCatalogueOnExtra;
  } catch (const EAbort&) {
    // A cancel goes on to the caller instead of counting as a refusal.
    throw;
  } catch (const std::exception& e) {
    why = e.what();
  }
  LogFmt(kNoteFewerConnections, {why, Opened()});
  return nullptr;
}

void TSourcePool::Release(ISyncSourcePtr Source) {
  {
    std::lock_guard lock(FLock);
    --FInUse[Source.get()];
    FFree.push_back(std::move(Source));
  }
  FFreed.notify_one();
}

}  // namespace orvex
