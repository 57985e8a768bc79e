#pragma once
// One accepted connection of the server: waits that a stop event can end,
// receives, sends with a stall limit, TLS on request, and a close that lets
// the client read a last reply.
//
// Threads: each TServerSocket is used by the one thread that serves it,
// except Abort(), which any thread may call to break its waits.
//
// Every failure of the operating system here is an ESocketConnectionError
// whose text names the call, the errno value and the system text.

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/event.h"
#include "platform/peer_address.h"
#include "platform/read_buffer.h"
#include "platform/tls_session.h"
#include "platform/wait.h"

namespace orvex {

// How TServerSocket::StartTls ended.
enum class TTlsStart {
  tsReady,   // the handshake is complete: transfers go through TLS
  tsNotTls,  // the client's first bytes are no TLS hello (nothing of them was read)
  tsGone,    // the client closed, sent nothing in time, or Stop was set
};

// One accepted connection. Move-only; the destructor closes it.
class TServerSocket {
 public:
  TServerSocket() = default;
  TServerSocket(int Fd, TPeerAddress Peer);
  ~TServerSocket();
  TServerSocket(TServerSocket&& Other) noexcept;
  TServerSocket& operator=(TServerSocket&& Other) noexcept;
  TServerSocket(const TServerSocket&) = delete;
  TServerSocket& operator=(const TServerSocket&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  const TPeerAddress& Peer() const { return FPeer; }

  // Before any Receive: waits at most TimeoutMs for the client's first
  // bytes; a TLS hello starts the handshake, which must end within the same
  // TimeoutMs. From
  // tsReady on, every transfer goes through TLS with the same bytes inside.
  // Throws ESocketConnectionError naming the cause when the handshake fails
  // or times out (the client's certificate refused, a broken hello).
  TTlsStart StartTls(const TTlsContextPtr& Context, int TimeoutMs, const TEvent* Stop);
  bool IsTls() const { return FTls != nullptr; }

  // Waits until a receive would not block, at most TimeoutMs (negative: no
  // limit); Stop, when given and set, ends the wait with woStopped.
  TWaitOutcome WaitReadable(int TimeoutMs, const TEvent* Stop = nullptr) const;
  // One receive of at most Count bytes; 0 when the peer closed the
  // connection. A small receive takes what has arrived, up to a buffer's
  // worth, and serves the next ones from it (WaitReadable counts those bytes
  // as readable). Throws ESocketConnectionError on failure.
  std::size_t Receive(void* Data, std::size_t Count);
  // Sends all Count bytes without SIGPIPE. Each stretch without progress may
  // last at most TimeoutMs (negative: no limit); a peer that takes no data
  // for that long fails the send with ETIMEDOUT. Throws ESocketConnectionError.
  void SendAll(const void* Data, std::size_t Count, int TimeoutMs);
  // Shuts both directions down, so that waits and transfers of the serving
  // thread end at once; the descriptor stays until Close. Any thread, even
  // while the serving thread closes: never acts on a closed descriptor.
  void Abort() noexcept;
  // Closes the connection (after TLS's closing alert). Never throws.
  void Close() noexcept;
  // Closes after the client has read what was sent: ends the sending
  // direction, then drops what the client still sends until it closes, at
  // most TimeoutMs. A close with unread bytes would reset the connection
  // and could destroy a last alert or reply before the client read it.
  void CloseAfterDrain(int TimeoutMs) noexcept;

 private:
  // Waits until TLS can go on as Wait asks (see WaitReadable).
  TWaitOutcome WaitTls(TTlsWait Wait, int TimeoutMs, const TEvent* Stop) const;

  // Written only by the serving thread, under FFdLock: Abort reads it under
  // the same lock, so it cannot shut down a number that Close gave back and
  // another open has reused.
  int FFd = -1;
  std::mutex FFdLock;
  TPeerAddress FPeer;
  std::unique_ptr<TTlsSession> FTls;
  TReadBuffer FHeld;  // plain bytes received and not taken yet (TLS has its own)
};

}  // namespace orvex
