#pragma once
// TSourcePool: the connections of a server-backed job that downloads in
// parallel. It starts with the job's own source and opens more on demand,
// up to a limit: when every open one is in use and room is left, the thread
// that asks opens the next (so connections open in parallel, on the
// threads that need them). Each new connection has its own server object
// and sends the job's settings first (ExchangeSettings), so its object
// knows the catalogue. A connection the server refuses (busy, or any other
// failure) ends the growth: the job goes on with the ones it has, at least
// its first.
//
// Threads: Acquire and the leases may be used from any thread; one source
// is used by one thread at a time.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sync/sync_source.h"

namespace orvex {

// Opens another connection to the job's server; throws when it cannot.
using TSourceFactory = std::function<ISyncSourcePtr()>;

class TSourcePool {
 public:
  // First: the job's source, past its ExchangeSettings. Settings: the text
  // each new connection sends. Limit: the most connections (at least 1).
  TSourcePool(ISyncSourcePtr First, TSourceFactory Factory, std::string Settings, int Limit);
  // Closes the connections it opened (the first stays with the job).
  ~TSourcePool();
  TSourcePool(const TSourcePool&) = delete;
  TSourcePool& operator=(const TSourcePool&) = delete;

  // A source for one download, given back when the lease goes.
  class TLease {
   public:
    TLease(TSourcePool* Pool, ISyncSourcePtr Source) : FPool(Pool), FSource(std::move(Source)) {}
    ~TLease();
    TLease(TLease&& Other) noexcept : FPool(Other.FPool), FSource(std::move(Other.FSource)) {
      Other.FPool = nullptr;
    }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    TLease& operator=(TLease&&) = delete;
    ISyncSource& operator*() const { return *FSource; }

   private:
    TSourcePool* FPool;
    ISyncSourcePtr FSource;
  };

  // Waits for a free source, opening one more first when none is free and
  // the limit allows.
  TLease Acquire();

  int Limit() const { return FLimit; }
  // The connections open now (the first included).
  int Opened() const;

 private:
  // Opens and introduces one more connection; empty when it fails.
  ISyncSourcePtr Open();
  void Release(ISyncSourcePtr Source);

  TSourceFactory FFactory;
  const std::string FSettings;
  const int FLimit;
  mutable std::mutex FLock;
  std::condition_variable FFreed;
  std::deque<ISyncSourcePtr> FFree;
  std::vector<ISyncSourcePtr> FOpened;  // the extra ones, closed with the pool
  int FCount = 1;                       // open or being opened, the first included
  bool FRefused = false;
};

}  // namespace orvex
