/*
 * Passes messages from posting threads to the reading owner, with the deque and its event changed
 * under one lock so that the event stays set just while messages remain.
 */
#include "net/message_queue.h"

#include <chrono>

namespace orvex {

void TMessageQueue::Post(TThreadMessage Message) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FMessages.push_back(std::move(Message));
    // Set under FLock: outside it, a Take that empties the queue in between would reset first and
    // leave the event set with nothing queued.
    FEvent.Set();
  }
  FChanged.notify_all();
}

std::optional<TThreadMessage> TMessageQueue::Take(const std::function<bool(std::uint32_t)>& Accept,
                                                  int TimeoutMs) {
  // Fixed once, so wake-ups for messages that Accept refuses do not lengthen the wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
  std::unique_lock<std::mutex> guard(FLock);
  for (;;) {
    for (auto it = FMessages.begin(); it != FMessages.end(); ++it) {
      if (Accept && !Accept(it->Msg)) continue;
      TThreadMessage found = std::move(*it);
      FMessages.erase(it);
      // The event tells a polling reader whether anything is left.
      if (FMessages.empty()) FEvent.Reset();
      return found;
    }
    if (TimeoutMs == 0) return std::nullopt;
    if (TimeoutMs < 0) {
      FChanged.wait(guard);
    } else if (FChanged.wait_until(guard, deadline) == std::cv_status::timeout) {
      TimeoutMs = 0;  // one last look, then give up
    }
  }
}

}  // namespace orvex
