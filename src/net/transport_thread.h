#pragma once
// TTransportThread: the thread of a connection's thread mode. It alone
// touches the socket: it opens the transport, sends the blocks the
// component posts (TM_SEND), and posts every block that arrives
// (TM_RECEIVED), a failure (TM_ERROR) or a finished send (TM_SENT) to the
// component's queue. A transport failure closes the transport, which ends
// the thread.
//
// The thread object frees itself when the thread has ended and nobody holds
// it any more; the component only ever waits for it with a bound.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>

#include "net/message_queue.h"
#include "net/transport.h"

namespace orvex {

class TTransportThread : public std::enable_shared_from_this<TTransportThread> {
 public:
  // Starts a thread for Transport that reports to Window, and returns once
  // the thread takes messages (before the transport is opened: a failure to
  // connect arrives later as TM_ERROR). With NotifyEnd the thread posts
  // TM_THREAD_ENDED to Window when it ends.
  static std::shared_ptr<TTransportThread> Start(TMessageQueuePtr Window, ITransportPtr Transport,
                                                 bool NotifyEnd);
  TTransportThread(const TTransportThread&) = delete;
  TTransportThread& operator=(const TTransportThread&) = delete;

  // Queues a message for the thread.
  void Post(TThreadMessage Message) { FQueue.Post(std::move(Message)); }
  // Asks the thread to end at its next wake-up (posts TM_WAKE).
  void Terminate();
  // Turns the end notification off (or on).
  void SetNotifyEnd(bool Value) { FNotifyEnd = Value; }
  // Waits until the thread has ended, at most TimeoutMs; true when it has.
  bool WaitFor(int TimeoutMs);
  bool Ended();

 private:
  TTransportThread(TMessageQueuePtr Window, ITransportPtr Transport, bool NotifyEnd);
  void Execute();
  // Hands the failure being handled to the component (TM_ERROR); a
  // socket failure closes the transport first, which ends the loop.
  void ReportFailure();
  void HandleMessages(int& EventHandle);

  TMessageQueuePtr FWindow;
  std::binary_semaphore FReady{0};
  ITransportPtr FTransport;
  TMessageQueue FQueue;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FNotifyEnd;
  std::mutex FEndLock;
  std::condition_variable FEndSignal;
  bool FEnded = false;
};

}  // namespace orvex
