#include "sync/source_pool.h"

#include "base/exceptions.h"
#include "base/format.h"
#include "log/log.h"
#include "sync/sync_texts.h"

namespace orvex {

TSourcePool::TSourcePool(ISyncSourcePtr First, TSourceFactory Factory, std::string Settings, int Limit)
    : FFactory(std::move(Factory)), FSettings(std::move(Settings)), FLimit(std::max(Limit, 1)) {
  FFree.push_back(std::move(First));
}

TSourcePool::~TSourcePool() {
  std::lock_guard lock(FLock);
  FFree.clear();
  FOpened.clear();
}

TSourcePool::TLease::~TLease() {
  if (FPool) FPool->Release(std::move(FSource));
}

TSourcePool::TLease TSourcePool::Acquire() {
  std::unique_lock lock(FLock);
  for (;;) {
    if (!FFree.empty()) {
      ISyncSourcePtr source = std::move(FFree.front());
      FFree.pop_front();
      return TLease(this, std::move(source));
    }
    if (FFactory && !FRefused && FCount < FLimit) {
      ++FCount;
      lock.unlock();
      ISyncSourcePtr opened = Open();
      lock.lock();
      if (opened) {
        FOpened.push_back(opened);
        return TLease(this, std::move(opened));
      }
      --FCount;
      FRefused = true;
      continue;
    }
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
    FFree.push_back(std::move(Source));
  }
  FFreed.notify_one();
}

}  // namespace orvex
