/*
 * Runs one connection's socket work on a detached thread, with one message queue in each
 * direction. Execute opens the transport, then sleeps until the socket is readable or a message is
 * queued; it forwards incoming blocks to the window queue and leaves the sends to HandleMessages.
 * Failures travel as messages too, so they surface on the thread that reads that queue. The loop
 * lasts while the transport is open and Terminate has not been called.
 */
#include "net/transport_thread.h"

#include <chrono>
#include <thread>

#include "base/exceptions.h"

namespace orvex {

std::shared_ptr<TTransportThread> TTransportThread::Start(TMessageQueuePtr Window, ITransportPtr Transport,
                                                          bool NotifyEnd) {
  std::shared_ptr<TTransportThread> thread(
      new TTransportThread(std::move(Window), std::move(Transport), NotifyEnd));
  // The running thread holds its own reference: it frees itself at its end.
  std::thread([self = thread] { self->Execute(); }).detach();
  thread->FReady.acquire();
  return thread;
}

TTransportThread::TTransportThread(TMessageQueuePtr Window, ITransportPtr Transport, bool NotifyEnd)
    : FWindow(std::move(Window)), FTransport(std::move(Transport)), FNotifyEnd(NotifyEnd) {}

void TTransportThread::Terminate() {
  // Set before the post: the loop waits without a time-out, so the message that wakes it must find
  // the flag already set.
  FTerminated = true;
  Post(TThreadMessage(TM_WAKE));
}

bool TTransportThread::WaitFor(int TimeoutMs) {
  std::unique_lock<std::mutex> guard(FEndLock);
  return FEndSignal.wait_for(guard, std::chrono::milliseconds(TimeoutMs), [this] { return FEnded; });
}

bool TTransportThread::Ended() {
  std::lock_guard<std::mutex> guard(FEndLock);
  return FEnded;
}

void TTransportThread::ReportFailure() {
  std::exception_ptr error = std::current_exception();
  try {
    // Rethrown only to sort it by type: after anything but a socket error the transport stays open
    // and the loop goes on.
    std::rethrow_exception(error);
  } catch (const ESocketConnectionError&) {
    try {
      FTransport->SetOpen(false);
    } catch (...) {
      // Closing a broken socket cannot fail in a way that matters here.
    }
  } catch (...) {
  }
  FWindow->Post(TThreadMessage::Failure(error));
}

void TTransportThread::HandleMessages(int& EventHandle) {
  while (auto message = FQueue.TakeAny()) {
    switch (message->Msg) {
      case TM_SEND: {
        std::intptr_t context = FTransport->SendBlock(message->Block);
        if (message->WParam == 1) {
          // Blocks the thread until a block arrives or the read fails; messages queued meanwhile,
          // TM_WAKE included, wait their turn.
          IDataBlockPtr reply = FTransport->ReceiveBlock(true, context);
          FWindow->Post(TThreadMessage(TM_RECEIVED, 0, std::move(reply)));
        } else {
          FWindow->Post(TThreadMessage(TM_SENT));
        }
        break;
      }
      case TM_SET_TRANSPORT:
        FTransport = std::move(message->Transport);
        // The loop's descriptor must follow the new transport; with none, or a closed one, it
        // becomes -1 and the loop ends.
        EventHandle = FTransport && FTransport->IsOpen() ? FTransport->EventHandle() : -1;
        break;
      default:  // TM_WAKE: the loop looks at the terminate flag
        break;
    }
  }
}

void TTransportThread::Execute() {
  FReady.release();
  int event = -1;
  try {
    FTransport->SetOpen(true);
    event = FTransport->EventHandle();
  } catch (...) {
    ReportFailure();
  }
  while (!FTerminated && FTransport && FTransport->IsOpen()) {
    try {
      TWaitResult ready = WaitForEvents(event, &FQueue.Event(), -1);
      if (ready.SocketReadable) {
        // One read may bring several blocks; the socket does not turn
        // readable again for those it holds.
        while (IDataBlockPtr block = FTransport->ReceiveBlock(false, 0)) {
          FWindow->Post(TThreadMessage(TM_RECEIVED, 0, std::move(block)));
        }
      }
      if (ready.EventSignalled) HandleMessages(event);
    } catch (...) {
      ReportFailure();
    }
  }
  try {
    if (FTransport) FTransport->SetOpen(false);
  } catch (...) {
    ReportFailure();
  }
  FTransport.reset();
  if (FNotifyEnd) FWindow->Post(TThreadMessage(TM_THREAD_ENDED));
  {
    // Changed under the lock WaitFor checks it with, so the notification cannot fall between its
    // check and its sleep.
    std::lock_guard<std::mutex> guard(FEndLock);
    FEnded = true;
  }
  FEndSignal.notify_all();
}

}  // namespace orvex
