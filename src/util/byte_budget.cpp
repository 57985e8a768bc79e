#include "util/byte_budget.h"

#include <chrono>

namespace orvex {

bool TByteBudget::Acquire(std::int64_t Count, const TEvent* Stop) {
  std::unique_lock lock(FLock);
  // The stop event is a descriptor, not a condition: look at it between
  // short waits.
  while (FInUse > 0 && FInUse + Count > FLimit) {
    if (Stop && Stop->IsSet()) return false;
    FFreed.wait_for(lock, std::chrono::milliseconds(100));
  }
  FInUse += Count;
  return true;
}

bool TByteBudget::TryAcquire(std::int64_t Count) {
  std::lock_guard lock(FLock);
  if (FInUse > 0 && FInUse + Count > FLimit) return false;
  FInUse += Count;
  return true;
}

void TByteBudget::Release(std::int64_t Count) {
  {
    std::lock_guard lock(FLock);
    FInUse -= Count;
  }
  FFreed.notify_all();
}

std::int64_t TByteBudget::InUse() const {
  std::lock_guard lock(FLock);
  return FInUse;
}

}  // namespace orvex
