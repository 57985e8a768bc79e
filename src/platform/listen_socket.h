#pragma once
// The server side of TCP: the listening socket, which hands out accepted
// connections (platform/server_socket.h).
//
// Threads: a TListenSocket is used by the accepting thread.
//
// Every failure of the operating system here is an ESocketConnectionError
// whose text names the call, the errno value and the system text.

#include <string>

#include "platform/event.h"
#include "platform/server_socket.h"

namespace orvex {

// A listening TCP socket.
class TListenSocket {
 public:
  TListenSocket() = default;
  ~TListenSocket();
  TListenSocket(const TListenSocket&) = delete;
  TListenSocket& operator=(const TListenSocket&) = delete;

  // Binds Address (numeric IPv4 or IPv6; empty, "*" or "any" for every
  // address of both families) and Port (0 picks a free one) and listens.
  // Throws ESocketConnectionError (EACCES for a privileged port without the right).
  void Open(const std::string& Address, int Port);
  bool IsOpen() const { return FFd >= 0; }
  void Close() noexcept;
  // The port actually bound.
  int LocalPort() const;

  // Waits for one connection at most TimeoutMs (negative: no limit). Returns
  // a closed socket on time-out or when Stop is set. A connection the peer
  // dropped before it was taken is skipped. Accepted connections have TCP
  // keep-alive on, so a vanished peer is noticed. Throws ESocketConnectionError.
  TServerSocket Accept(int TimeoutMs, const TEvent* Stop = nullptr);

 private:
  int FFd = -1;
};

}  // namespace orvex
