#pragma once
// TStreamedConnection: the connection component. It owns the interpreter,
// sends its blocks (ISendDataBlock), opens and closes the transport and runs
// it in one of two modes:
//
// - direct mode (SupportCallbacks false, the sync client's mode): every
//   Deliver sends and reads on the caller's thread;
// - thread mode (SupportCallbacks true): a TTransportThread owns the socket
//   and exchanges blocks with this component through two message queues, so
//   the peer can call back (a request of the peer that arrives while a call
//   waits is served before the wait goes on).
//
// Threads: the component, its interpreter and its queue belong to the thread
// that made it, except in pipelined direct mode (SetPipelined): there
// several threads may Deliver at once, each request is sent whole in its
// turn and each caller reads the reply of its own request, in the order the
// requests went out. That relies on a peer that answers every request, in
// order; use it only with one that says so, and only for calls whose values
// hold no object references. In thread mode a block of the peer that arrives while nobody
// waits stays queued until ProcessMessages runs; an event loop watches
// WindowHandle() and calls it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "com/variant.h"
#include "net/dispatch_connection.h"
#include "net/interpreter.h"
#include "net/message_queue.h"
#include "net/net_texts.h"
#include "net/send_data_block.h"
#include "net/transport.h"

namespace orvex {

class TTransportThread;

// How long closing in thread mode waits for the transport thread.
inline constexpr int kThreadCloseTimeoutMs = 180000;

// An error reply of the peer: a complete, well-formed answer that reports a
// failure, with the peer's text. Unlike a transport or format failure it
// leaves the connection usable.
class EPeerError : public Exception {
 public:
  using Exception::Exception;
};

class TStreamedConnection : public TDispatchConnection, public ISendDataBlock {
 public:
  TStreamedConnection();
  // Disconnects (failures are swallowed), then frees the interpreter.
  ~TStreamedConnection() override;

  bool SupportCallbacks() const { return FSupportCallbacks; }
  // Changing it while connected disconnects first.
  void SetSupportCallbacks(bool Value);

  // Sends Data and, with WaitForResult, returns the reply; nullptr when no
  // transport is open. An error reply raises EPeerError with the peer's
  // text. Transport failures propagate.
  IDataBlockPtr Deliver(const IDataBlockPtr& Data, bool WaitForResult) override;

  // Direct mode only; set while no call is under way.
  void SetPipelined(bool Value) { FPipelined = Value; }
  bool Pipelined() const { return FPipelined; }

  virtual void OpenTransport();
  virtual void CloseTransport();
  // The peer's application servers (Null or an array of texts); opens the
  // transport for the question when not connected.
  virtual Variant ListServers();

  TDataBlockInterpreter& Interpreter() { return *FInterpreter; }

  // Thread mode: handles what the transport thread has queued for this
  // component: a peer's request is served, a thread failure is raised here,
  // the thread's end disconnects. Nothing in direct mode.
  void ProcessMessages();
  // A descriptor that turns readable while messages wait for
  // ProcessMessages (for an event loop).
  int WindowHandle() const { return FWindow->Event().Handle(); }

 protected:
  void Connect() override;
  void Disconnect() override;
  // Direct mode: the transport is open. Thread mode: the thread runs.
  bool GetConnected() override;
  // Base: none (OpenTransport then fails with kTextNoTransport).
  virtual ITransportPtr CreateTransport() { return nullptr; }
  // The transport of direct mode (empty in thread mode or when closed).
  const ITransportPtr& Transport() const { return FTransport; }
  // Raises the transport thread's failure on the component's thread.
  virtual void RaiseThreadError(std::exception_ptr Error);
  // The transport thread's end notification.
  void ThreadEnded();

  // How long CloseTransport waits for the thread (tests shorten it).
  int FCloseTimeoutMs = kThreadCloseTimeoutMs;

 private:
  IDataBlockPtr DeliverDirect(const IDataBlockPtr& Data, bool WaitForResult);
  IDataBlockPtr DeliverPipelined(const IDataBlockPtr& Data, bool WaitForResult);
  // A TLS session is one state for both directions: its reads hold the
  // lock. So the reply's first bytes are awaited without it (the others send
  // meanwhile), at most kPipeAwaitMs; empty then, and the caller reads with
  // the transport's own time-out.
  IDataBlockPtr AwaitShared(std::unique_lock<std::mutex>& Lock, ITransport& Transport, std::intptr_t Context);
  IDataBlockPtr DeliverThreaded(const IDataBlockPtr& Data, bool WaitForResult);
  void CheckErrorReply(const IDataBlockPtr& Reply);

  TMessageQueuePtr FWindow;
  std::shared_ptr<TTransportThread> FThread;
  ITransportPtr FTransport;
  std::unique_ptr<TDataBlockInterpreter> FInterpreter;
  bool FSupportCallbacks = true;
  // Pipelined direct mode: the send lock, the ticket of the next request
  // and of the reply to read next, and the failure that broke the order.
  bool FPipelined = false;
  std::mutex FPipeLock;
  // The caller of ticket T waits on FPipeTurns[T % kPipeTurnSlots]: a reply
  // wakes the one caller whose turn comes next, not every caller in flight
  // (as many slots as a connection carries calls).
  static constexpr std::size_t kPipeTurnSlots = 128;
  static constexpr int kPipeAwaitMs = 2000;
  static constexpr int kPipePollMs = 50;
  std::condition_variable FPipeTurns[kPipeTurnSlots];
  // Over a shared transport: the bytes of the requests sent and awaiting
  // their replies, at most kPipeRequestBytes (or one request alone); a
  // sender waits on FPipeRoom for room.
  static constexpr std::size_t kPipeRequestBytes = std::size_t(64) << 10;
  std::size_t FPipeBytes = 0;
  std::condition_variable FPipeRoom;
  std::uint64_t FPipeSent = 0;
  std::uint64_t FPipeRead = 0;
  std::string FPipeBroken;
};

}  // namespace orvex
