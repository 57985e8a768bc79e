#pragma once
// TSourcePool: the connections of a server-backed job that downloads in
// parallel. It starts with the job's own source and opens more on demand,
// up to a limit: when every open one is in use and room is left, the thread
// that asks opens the next (so connections open in parallel, on the
// threads that need them). Each new connection has its own server object
// and sends the job's settings first (ExchangeSettings), so its object
// knows the catalogue. A connection the server refuses (busy, or any other
// failure) ends the growth: the job goes on with the ones it has, at least
// its first. With a server that answers pipelined requests in order, each
// connection is leased to up to Depth threads at once.
//
// Threads: Acquire and the leases may be used from any thread; a source is
// used by at most Depth threads at a time.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sync/sync_source.h"

namespace orvex {

// Opens another connection to the job's server; throws when it cannot.
using TSourceFactory = std::function<ISyncSourcePtr()>;

class TSourcePool {
 public:
  // First: the job's source, past its ExchangeSettings. Settings: the text
  // each new connection sends. Limit: the most connections (at least 1);
  // Depth: the most calls one of them carries at once (at least 1).
  TSourcePool(const ISyncSourcePtr& First, TSourceFactory Factory, std::string Settings, int Limit,
              int Depth);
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
  int Depth() const { return FDepth; }
  // The connections open now (the first included).
  int Opened() const;

 private:
  // Opens and introduces one more connection; empty when it fails.
  ISyncSourcePtr Open();
  void Release(ISyncSourcePtr Source);

  TSourceFactory FFactory;
  const std::string FSettings;
  const int FLimit;
  const int FDepth;
  mutable std::mutex FLock;
  std::condition_variable FFreed;
  std::deque<ISyncSourcePtr> FFree;                    // a source once for each call it can take more
  std::unordered_map<const ISyncSource*, int> FInUse;  // calls each source carries now
  std::vector<ISyncSourcePtr> FOpened;                 // the extra ones, closed with the pool
  int FCount = 1;                                      // open or being opened, the first included
  bool FRefused = false;
};

}  // namespace orvex
