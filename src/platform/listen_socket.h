#pragma once
// The server side of TCP: a listening socket, the accepted connections, the
// allow list that decides who may connect, and the stop event that SIGTERM
// and SIGINT set for the sync server.
//
// Threads: a TListenSocket is used by the accepting thread; each accepted
// TServerSocket by the one thread that serves it, except Abort(), which any
// thread may call to break its waits. TStopEvent may be set from any thread
// and from a signal handler, and waited for by many threads at once.
//
// Every failure of the operating system here is an EOSError whose text names
// the call, the errno value and the system text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tls_session.h"

namespace orvex {

// An IPv4 or IPv6 address of a peer. IPv4 addresses that arrive mapped into
// IPv6 (a dual-stack socket) are held as plain IPv4, so one allow rule covers
// both forms.
struct TPeerAddress {
  bool V4 = true;
  std::array<std::uint8_t, 16> Bytes{};  // the first 4 bytes for IPv4
  // Numeric text ("127.0.0.1", "::1").
  std::string Text() const;
  // Parses a numeric IPv4 or IPv6 address (an IPv4-mapped IPv6 address
  // becomes IPv4); false for anything else.
  static bool Parse(std::string_view Text, TPeerAddress& Address);
};

// The networks whose peers may connect: entries separated by ";", "," or
// blanks, each an address ("10.1.2.3", "::1") or a network in prefix form
// ("192.168.0.0/16", "fd00::/8"); "any" stands for every address. An empty
// list allows nobody.
class TAllowList {
 public:
  // Throws Exception naming the entry when one is not an address or network.
  static TAllowList Parse(std::string_view Text);
  // The default of the sync server: loopback only (127.0.0.0/8 and ::1).
  static TAllowList Loopback();

  bool Allows(const TPeerAddress& Peer) const;
  bool Empty() const { return FRules.empty(); }

 private:
  struct TRule {
    TPeerAddress Network;
    int PrefixBits = 0;
  };
  std::vector<TRule> FRules;
};

class TStopEvent;
void InstallStopSignals(TStopEvent& Event);

// An event that, once set, stays set: every wait that includes it ends.
// Set() is async-signal-safe. Not copyable.
class TStopEvent {
 public:
  TStopEvent();  // throws EOSError when the pipe cannot be made
  ~TStopEvent();
  TStopEvent(const TStopEvent&) = delete;
  TStopEvent& operator=(const TStopEvent&) = delete;

  void Set() noexcept;
  bool IsSet() const noexcept;
  // The descriptor that becomes readable when set; for waits.
  int Handle() const { return FRead; }

 private:
  friend void InstallStopSignals(TStopEvent& Event);
  int FRead = -1;
  int FWrite = -1;
};

// Makes SIGTERM and SIGINT set Event (which must outlive the process's use
// of the signals) and ignores SIGPIPE, so a peer that goes away is an error
// of one write rather than the end of the server.
void InstallStopSignals(TStopEvent& Event);

// How a wait of TServerSocket ended.
enum class TWaitOutcome { woReady, woTimedOut, woStopped };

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

  // Waits at most TimeoutMs for the client's first bytes; a TLS hello
  // starts the handshake, which must end within the same TimeoutMs. From
  // tsReady on, every transfer goes through TLS with the same bytes inside.
  // Throws ESocketConnectionError naming the cause when the handshake fails
  // or times out (the client's certificate refused, a broken hello).
  TTlsStart StartTls(const TTlsContextPtr& Context, int TimeoutMs, const TStopEvent* Stop);
  bool IsTls() const { return FTls != nullptr; }

  // Waits until a receive would not block, at most TimeoutMs (negative: no
  // limit); Stop, when given and set, ends the wait with woStopped.
  TWaitOutcome WaitReadable(int TimeoutMs, const TStopEvent* Stop = nullptr) const;
  // One receive of at most Count bytes; 0 when the peer closed the
  // connection. Throws EOSError on failure.
  std::size_t Receive(void* Data, std::size_t Count);
  // Sends all Count bytes without SIGPIPE. Each stretch without progress may
  // last at most TimeoutMs (negative: no limit); a peer that takes no data
  // for that long fails the send with ETIMEDOUT. Throws EOSError.
  void SendAll(const void* Data, std::size_t Count, int TimeoutMs);
  // Shuts both directions down, so that waits and transfers of the serving
  // thread end at once; the descriptor stays until Close. Any thread.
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
  TWaitOutcome WaitTls(TTlsWait Wait, int TimeoutMs, const TStopEvent* Stop) const;

  int FFd = -1;
  TPeerAddress FPeer;
  std::unique_ptr<TTlsSession> FTls;
};

// A listening TCP socket.
class TListenSocket {
 public:
  TListenSocket() = default;
  ~TListenSocket();
  TListenSocket(const TListenSocket&) = delete;
  TListenSocket& operator=(const TListenSocket&) = delete;

  // Binds Address (numeric IPv4 or IPv6; empty, "*" or "any" for every
  // address of both families) and Port (0 picks a free one) and listens.
  // Throws EOSError (EACCES for a privileged port without the right).
  void Open(const std::string& Address, int Port);
  bool IsOpen() const { return FFd >= 0; }
  void Close() noexcept;
  // The port actually bound.
  int LocalPort() const;

  // Waits for one connection at most TimeoutMs (negative: no limit). Returns
  // a closed socket on time-out or when Stop is set. A connection the peer
  // dropped before it was taken is skipped. Accepted connections have TCP
  // keep-alive on, so a vanished peer is noticed. Throws EOSError.
  TServerSocket Accept(int TimeoutMs, const TStopEvent* Stop = nullptr);

 private:
  int FFd = -1;
};

}  // namespace orvex
