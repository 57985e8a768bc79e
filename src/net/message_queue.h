#pragma once
// The messages that travel between a connection component and its transport
// thread, and the queue that carries them. A queue is written by any thread
// and read by one: its owner.
//
// Blocks and transports cross as counted references, a failure of the
// transport thread as the exception object itself (ownership passes with
// the message).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

#include "net/data_block.h"
#include "net/transport.h"
#include "platform/socket.h"

namespace orvex {

// Message numbers, from the user-message base 0x400 up.
enum TTransportMessage : std::uint32_t {
  TM_WAKE = 0x400,           // to the thread: only wakes it
  TM_SEND = 0x401,           // component -> thread: WParam 1 = wait for a reply; Block
  TM_RECEIVED = 0x402,       // thread -> component: Block
  TM_ERROR = 0x403,          // thread -> component: Error
  TM_SENT = 0x404,           // thread -> component: a block sent without waiting
  TM_SET_TRANSPORT = 0x405,  // to the thread: Transport replaces its transport
  TM_THREAD_ENDED = 0x406,   // thread -> component: the thread has ended (its end notification)
};

struct TThreadMessage {
  TThreadMessage() = default;
  explicit TThreadMessage(std::uint32_t AMsg, std::intptr_t AWParam = 0, IDataBlockPtr ABlock = nullptr)
      : Msg(AMsg), WParam(AWParam), Block(std::move(ABlock)) {}
  static TThreadMessage Failure(std::exception_ptr E) {
    TThreadMessage m(TM_ERROR);
    m.Error = std::move(E);
    return m;
  }
  static TThreadMessage NewTransport(ITransportPtr T) {
    TThreadMessage m(TM_SET_TRANSPORT);
    m.Transport = std::move(T);
    return m;
  }

  std::uint32_t Msg = 0;
  std::intptr_t WParam = 0;
  IDataBlockPtr Block;
  ITransportPtr Transport;
  std::exception_ptr Error;
};

class TMessageQueue {
 public:
  TMessageQueue() = default;
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  // Appends a message and wakes the reader. Never throws but for memory.
  void Post(TThreadMessage Message);
  // Removes and returns the oldest message that Accept takes (by number),
  // leaving the others queued in order; waits at most TimeoutMs (negative:
  // no limit). Nothing when no such message came in time.
  std::optional<TThreadMessage> Take(const std::function<bool(std::uint32_t)>& Accept, int TimeoutMs);
  // The oldest message of any kind, without waiting.
  std::optional<TThreadMessage> TakeAny() { return Take(nullptr, 0); }
  // Signalled while messages are queued: a reader that also waits for a
  // socket polls it (WaitForEvents).
  const TEvent& Event() const { return FEvent; }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TThreadMessage> FMessages;
  TEvent FEvent;
};

using TMessageQueuePtr = std::shared_ptr<TMessageQueue>;

}  // namespace orvex
