#include "net/streamed_connection.h"

#include <poll.h>

#include <chrono>
#include <utility>

#include "base/format.h"
#include "net/data_block_format.h"
#include "net/net_texts.h"
#include "net/transport_thread.h"
#include "platform/wait.h"

namespace orvex {

TStreamedConnection::TStreamedConnection() : FWindow(std::make_shared<TMessageQueue>()) {
  // The interpreter holds its sender without owning it: the component owns
  // the interpreter, not the other way round.
  ISendDataBlockPtr self(static_cast<ISendDataBlock*>(this), [](ISendDataBlock*) {});
  FInterpreter = std::make_unique<TDataBlockInterpreter>(self, "Sockets");
}

TStreamedConnection::~TStreamedConnection() {
  try {
    // Subclasses have gone already, so this runs our own Disconnect.
    SetConnected(false);
  } catch (...) {
  }
  FInterpreter.reset();
  // After an orderly close both pointers are empty already; these lines matter when the disconnect
  // threw before it reached CloseTransport.
  if (FThread) FThread->SetNotifyEnd(false);
  FThread.reset();
  FTransport.reset();
}

void TStreamedConnection::SetSupportCallbacks(bool Value) {
  if (Value == FSupportCallbacks) return;
  // The mode decides which of FThread and FTransport is in use, so it must not change under an
  // open connection. Nothing reconnects afterwards.
  if (Connected()) SetConnected(false);
  FSupportCallbacks = Value;
}

bool TStreamedConnection::GetConnected() {
  // A running thread counts as connected even while its socket is still being opened.
  if (FThread) return !FThread->Ended();
  return FTransport && FTransport->IsOpen();
}

void TStreamedConnection::Connect() {
  std::string serverClass = ServerGUID().empty() ? ServerName() : ServerGUID();
  try {
    OpenTransport();
    if (!serverClass.empty()) SetAppServer(FInterpreter->RequestCreateObject(serverClass));
  } catch (...) {
    // Also covers a failed SetOpen(true) in direct mode, where FTransport is set before the
    // attempt.
    CloseTransport();
    throw;
  }
}

void TStreamedConnection::Disconnect() {
  DoDisconnect();
  CloseTransport();
}

void TStreamedConnection::OpenTransport() {
  ITransportPtr transport = CreateTransport();
  if (!transport) throw ESocketConnectionError(kTextNoTransport);
  if (!FSupportCallbacks) {
    FTransport = std::move(transport);
    FTransport->SetOpen(true);
    return;
  }
  FThread = TTransportThread::Start(FWindow, std::move(transport), true);
}

void TStreamedConnection::CloseTransport() {
  if (FThread) {
    // Emptying the member first makes the connection count as closed during the wait. Notification
    // goes off before Terminate, so that this end leaves no TM_THREAD_ENDED in FWindow for a later
    // connection to mistake for its own.
    std::shared_ptr<TTransportThread> thread = std::move(FThread);
    thread->SetNotifyEnd(false);
    thread->Terminate();
    // A thread stuck in the socket is left to end on its own.
    thread->WaitFor(FCloseTimeoutMs);
    return;
  }
  if (FTransport) {
    ITransportPtr transport = std::move(FTransport);
    transport->SetOpen(false);
  }
}

IDataBlockPtr TStreamedConnection::Deliver(const IDataBlockPtr& Data, bool WaitForResult) {
  IDataBlockPtr reply = FThread ? DeliverThreaded(Data, WaitForResult) : DeliverDirect(Data, WaitForResult);
  if (reply) CheckErrorReply(reply);
  return reply;
}

void TStreamedConnection::CheckErrorReply(const IDataBlockPtr& Reply) {
  if (ActionOf(Reply->Tag()) != acError) return;
  try {
    FInterpreter->Interpret(Reply);
  } catch (const EPeerError&) {
    // EPeerError is itself an Exception, so it has to be caught before the general handler, which
    // keeps only the message.
    throw;
  } catch (const EInterpreterError&) {
    throw;  // the error reply itself is malformed
  } catch (const Exception& e) {
    throw EPeerError(e.Message());
  }
}

IDataBlockPtr TStreamedConnection::DeliverDirect(const IDataBlockPtr& Data, bool WaitForResult) {
  if (FPipelined) return DeliverPipelined(Data, WaitForResult);
  if (!FTransport) return nullptr;
  std::intptr_t context = FTransport->SendBlock(Data);
  return FTransport->ReceiveBlock(WaitForResult, context);
}

IDataBlockPtr TStreamedConnection::DeliverPipelined(const IDataBlockPtr& Data, bool WaitForResult) {
  std::unique_lock lock(FPipeLock);
  // Kept alive by this call, whatever happens to the member meanwhile.
  ITransportPtr transport = FTransport;
  if (!transport) return nullptr;
  if (!FPipeBroken.empty()) throw ESocketConnectionError(FPipeBroken);
  // A plain socket reads while others send; a TLS session is one state
  // for both directions, so its reads keep the others waiting.
  const bool shared = !transport->Duplex();
  // Shared: a send that blocked, holding the lock, because the server waits
  // for its replies to be read would stall both ends, so the requests
  // awaiting their replies stay below what the socket buffers hold.
  const std::size_t bytes =
      shared && WaitForResult ? static_cast<std::size_t>(Data->HeaderSize() + Data->PayloadSize()) : 0;
  if (bytes > 0) {
    FPipeRoom.wait(lock, [&] {
      return FPipeBytes == 0 || FPipeBytes + bytes <= kPipeRequestBytes || !FPipeBroken.empty();
    });
    if (!FPipeBroken.empty()) throw ESocketConnectionError(FPipeBroken);
  }
  std::intptr_t context = transport->SendBlock(Data);
  if (!WaitForResult) return nullptr;  // nothing comes back: no turn to wait for
  FPipeBytes += bytes;
  // Given back once this call's reply has been read, or the pipe broke.
  struct TRoom {
    TStreamedConnection& Connection;
    std::size_t Bytes;
    ~TRoom() {
      if (Bytes == 0) return;
      Connection.FPipeBytes -= Bytes;
      Connection.FPipeRoom.notify_all();
    }
  } room{*this, bytes};
  const std::uint64_t ticket = FPipeSent++;
  FPipeTurns[ticket % kPipeTurnSlots].wait(lock, [&] { return FPipeRead == ticket || !FPipeBroken.empty(); });
  if (!FPipeBroken.empty()) throw ESocketConnectionError(FPipeBroken);
  if (!shared) lock.unlock();
  IDataBlockPtr reply;
  try {
    if (shared) reply = AwaitShared(lock, *transport, context);
    if (!reply) reply = transport->ReceiveBlock(true, context);
  } catch (const std::exception& e) {
    if (!shared) lock.lock();
    // The replies after this one can no longer be told apart.
    FPipeBroken = e.what();
    for (auto& turn : FPipeTurns) turn.notify_all();
    FPipeRoom.notify_all();
    throw;
  }
  if (!shared) lock.lock();
  if (!reply && FPipeBroken.empty()) FPipeBroken = kTextSocketRead;
  ++FPipeRead;
  if (FPipeBroken.empty())
    FPipeTurns[FPipeRead % kPipeTurnSlots].notify_all();
  else
    for (auto& turn : FPipeTurns) turn.notify_all();
  if (!FPipeBroken.empty()) FPipeRoom.notify_all();
  return reply;
}

IDataBlockPtr TStreamedConnection::AwaitShared(std::unique_lock<std::mutex>& Lock, ITransport& Transport,
                                               std::intptr_t Context) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPipeAwaitMs);
  for (;;) {
    IDataBlockPtr reply = Transport.ReceiveBlock(false, Context);
    if (reply || !Transport.IsOpen() || !FPipeBroken.empty() || std::chrono::steady_clock::now() >= until)
      return reply;
    const int fd = Transport.EventHandle();
    Lock.unlock();
    try {
      WaitForFd(fd, POLLIN, kPipePollMs, nullptr);
    } catch (const std::exception&) {
      // Closed meanwhile by a failed call: the next look under the lock tells.
    }
    Lock.lock();
  }
}

IDataBlockPtr TStreamedConnection::DeliverThreaded(const IDataBlockPtr& Data, bool WaitForResult) {
  if (!FThread) return nullptr;
  FThread->Post(TThreadMessage(TM_SEND, WaitForResult ? 1 : 0, Data));
  if (!WaitForResult) {
    // A failed send is reported instead of TM_SENT; so is the thread's end.
    auto message = FWindow->Take(
        [](std::uint32_t M) { return M == TM_SENT || M == TM_ERROR || M == TM_THREAD_ENDED; }, -1);
    if (message->Msg == TM_ERROR) RaiseThreadError(message->Error);
    if (message->Msg == TM_THREAD_ENDED) ThreadEnded();
    return nullptr;
  }
  for (;;) {
    auto message = FWindow->Take(
        [](std::uint32_t M) { return M == TM_RECEIVED || M == TM_ERROR || M == TM_THREAD_ENDED; }, -1);
    if (message->Msg == TM_THREAD_ENDED) {
      // Close first, then throw: a caller waiting for a result must not take a lost connection for
      // an empty reply.
      ThreadEnded();
      throw Exception(kTextReturnError);
    }
    if (message->Msg == TM_ERROR) RaiseThreadError(message->Error);
    // The thread posts TM_RECEIVED even when its read gave no block.
    if (!message->Block) continue;
    if (IsReplyTag(message->Block->Tag())) return message->Block;
    // A call of the peer while we wait: serve it, then wait on.
    FInterpreter->Interpret(message->Block);
  }
}

void TStreamedConnection::RaiseThreadError(std::exception_ptr Error) {
  std::rethrow_exception(std::move(Error));
}

void TStreamedConnection::ThreadEnded() {
  // With FThread emptied, the CloseTransport inside Disconnect does not wait for a thread that is
  // already ending.
  FThread.reset();
  Disconnect();
}

void TStreamedConnection::ProcessMessages() {
  // An exception leaves the loop at once; the messages behind it stay queued for the next call.
  while (auto message = FWindow->TakeAny()) {
    switch (message->Msg) {
      case TM_RECEIVED:
        if (message->Block) FInterpreter->Interpret(message->Block);
        break;
      case TM_ERROR:
        RaiseThreadError(message->Error);
        break;
      case TM_THREAD_ENDED:
        ThreadEnded();
        break;
      default:  // a late TM_SENT
        break;
    }
  }
}

Variant TStreamedConnection::ListServers() {
  // Only a transport opened here is closed again, on success and on failure alike.
  const bool opened = !Connected();
  if (opened) OpenTransport();
  try {
    Variant result = FInterpreter->RequestServerList();
    if (opened) CloseTransport();
    return result;
  } catch (...) {
    if (opened) CloseTransport();
    throw;
  }
}

}  // namespace orvex
