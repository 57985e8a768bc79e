#pragma once
// The TCP client socket of the socket transport, and the wait that lets a
// thread wait for a socket and for queued work (an event) at once.
//
// Threads: a socket is used by one thread at a time.
//
// Every failure of the operating system here is an ESocketConnectionError
// whose text names the call, the errno value and the system text.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event.h"

#include "platform/read_buffer.h"
#include "platform/tls_session.h"

namespace orvex {

// A blocking TCP client socket (IPv4 or IPv6). Move-only; the destructor
// closes it. Descriptors are opened with close-on-exec, so a process started
// by the program never inherits a connection.
class TClientSocket {
 public:
  TClientSocket() = default;
  ~TClientSocket();
  TClientSocket(TClientSocket&& Other) noexcept;
  TClientSocket& operator=(TClientSocket&& Other) noexcept;
  TClientSocket(const TClientSocket&) = delete;
  TClientSocket& operator=(const TClientSocket&) = delete;

  // Resolves Host (a name or a numeric IPv4/IPv6 address, taken whole) and
  // connects to Port, trying each resolved address in turn. Closes an open
  // connection first. Throws ESocketConnectionError when the name cannot be
  // resolved or no address accepts the connection, EAbort on a cancel
  // (WaitCancelled, platform/signals.h) while the connect waits.
  void Connect(const std::string& Host, int Port);
  bool IsOpen() const { return FHandle >= 0; }
  // Closes the connection (after TLS's closing alert); nothing when closed.
  // Never throws.
  void Close() noexcept;

  // Turns the open connection into a TLS one: the handshake, the server's
  // certificate checked against Context's authorities and against Host. From
  // then on every transfer goes through TLS, with the same bytes inside.
  // The handshake may last at most TimeoutMs. Throws ESocketConnectionError
  // naming the cause (and closes the connection), EAbort on a cancel.
  void StartTls(const TTlsContextPtr& Context, const std::string& Host, int TimeoutMs);
  bool IsTls() const { return FTls != nullptr; }

  // Writes all Count bytes (partial writes continued, no SIGPIPE); returns
  // Count. Throws ESocketConnectionError when the connection fails or is closed.
  std::size_t Send(const void* Data, std::size_t Count);
  // One receive of at most Count bytes; 0 means the peer closed the
  // connection (or Count is 0). Interrupted receives are repeated. A small
  // receive takes what has arrived, up to a buffer's worth, and serves the
  // next ones from it: WaitReadable and Stale count those bytes, a wait on
  // Handle() does not see them (a reader waiting there first takes every
  // block WaitReadable(0) says is ready). Throws ESocketConnectionError on
  // failure or when the socket is closed.
  std::size_t Receive(void* Data, std::size_t Count);
  // Waits until a receive would not block (data or the end of the stream),
  // at most TimeoutMs milliseconds (negative: no limit, 0: just look).
  // Returns false on time-out. Throws ESocketConnectionError when the wait
  // fails or the socket is closed, EAbort when a cancel is requested during a
  // wait (TimeoutMs not 0; WaitCancelled, platform/signals.h, is asked every
  // 200 ms).
  bool WaitReadable(int TimeoutMs) const;

  // True when the connection is of no further use while no answer is due:
  // closed, closed by the peer, failed, or holding bytes nobody asked for.
  // Reads nothing. Never throws.
  bool Stale() const;

  // The descriptor, -1 when closed; for waits on several objects at once.
  int Handle() const { return FHandle; }

 private:
  // Waits until TLS can go on as Wait asks, at most TimeoutMs; false on time-out.
  bool WaitTls(TTlsWait Wait, int TimeoutMs) const;

  int FHandle = -1;
  std::unique_ptr<TTlsSession> FTls;
  TReadBuffer FHeld;  // plain bytes received and not taken yet (TLS has its own)
};

// What WaitForEvents found ready.
struct TWaitResult {
  bool SocketReadable = false;
  bool EventSignalled = false;
  bool TimedOut = false;
};

// Waits until the socket descriptor SocketHandle is readable or Event is
// signalled, at most TimeoutMs milliseconds (negative: no limit). Either may
// be absent (SocketHandle -1, Event null). Throws ESocketConnectionError
// when the wait fails.
TWaitResult WaitForEvents(int SocketHandle, const TEvent* Event, int TimeoutMs);

// Throws ESocketConnectionError with errno Code, naming Call ("send").
[[noreturn]] void RaiseSocketError(std::string_view Call, int Code);

}  // namespace orvex
