#pragma once
// TByteBudget: a bound on the file contents held in memory at once. On the
// server a request for a file (or a piece) takes a lease on its size before
// it is read and gives it back once the reply has been sent, so many
// clients asking for big files at once wait for each other instead of
// exhausting memory; the client leases each piece it has in flight. A
// single count larger than the whole budget is still granted, alone.
//
// Threads: any thread may lease and release; waits end when Stop is set.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/event.h"

namespace orvex {

class TByteBudget {
 public:
  explicit TByteBudget(std::int64_t Limit) : FLimit(Limit) {}

  // Waits until Count bytes fit (or nothing else is leased) and leases them.
  // False when Stop was set while waiting.
  bool Acquire(std::int64_t Count, const TEvent* Stop);
  // Leases Count bytes when they fit now (or nothing is leased); false,
  // leasing nothing, when they do not.
  bool TryAcquire(std::int64_t Count);
  void Release(std::int64_t Count);

  std::int64_t Limit() const { return FLimit; }
  std::int64_t InUse() const;

 private:
  const std::int64_t FLimit;
  mutable std::mutex FLock;
  std::condition_variable FFreed;
  std::int64_t FInUse = 0;
};

// A lease that gives its bytes back when it goes or is reset.
class TBudgetLease {
 public:
  TBudgetLease() = default;
  TBudgetLease(TByteBudget* Budget, std::int64_t Count) : FBudget(Budget), FCount(Count) {}
  ~TBudgetLease() { Reset(); }
  TBudgetLease(TBudgetLease&& Other) noexcept : FBudget(Other.FBudget), FCount(Other.FCount) {
    Other.FBudget = nullptr;
  }
  TBudgetLease& operator=(TBudgetLease&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FBudget = Other.FBudget;
      FCount = Other.FCount;
      Other.FBudget = nullptr;
    }
    return *this;
  }
  void Reset() {
    if (FBudget) FBudget->Release(FCount);
    FBudget = nullptr;
  }

 private:
  TByteBudget* FBudget = nullptr;
  std::int64_t FCount = 0;
};

}  // namespace orvex
