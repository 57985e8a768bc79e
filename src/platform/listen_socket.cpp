/*
 * Turns a bind address and port into a listening TCP descriptor and hands out each accepted
 * connection as a TServerSocket. FFd is the state the methods share: -1 means closed, and Open
 * stores a descriptor there once bind and listen have both succeeded. LocalPort and Accept
 * therefore need a successful Open first. Accept pairs a wait that Stop can end with a
 * non-blocking accept, and goes back to waiting when the connection is already gone.
 */
#include "platform/listen_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/platform_texts.h"
#include "platform/socket.h"

namespace orvex {

TListenSocket::~TListenSocket() { Close(); }

void TListenSocket::Close() noexcept {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

void TListenSocket::Open(const std::string& Address, int Port) {
  // An earlier listener is dropped first, so its port can be bound again; if a later step throws,
  // the object stays closed.
  Close();
  bool any = Address.empty() || Address == "*" || strcasecmp(Address.c_str(), "any") == 0;
  sockaddr_storage storage{};
  socklen_t length = 0;
  TPeerAddress address;
  if (any) {
    address.V4 = false;  // "::" with dual stack; IPv4 only below when IPv6 is missing
  } else if (!TPeerAddress::Parse(Address, address)) {
    throw Exception(Format(kTextBadBindAddress, {Address}));
  }
  // May run twice, so it clears storage before writing the other family's layout. For the
  // wildcard, address.Bytes is still all zeros, which means "every address" in IPv6 and IPv4
  // alike.
  auto fill = [&](bool V4) {
    storage = {};
    if (V4) {
      auto& in = reinterpret_cast<sockaddr_in&>(storage);
      in.sin_family = AF_INET;
      in.sin_port = htons(static_cast<std::uint16_t>(Port));
      std::memcpy(&in.sin_addr, address.Bytes.data(), 4);
      length = sizeof in;
    } else {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
      in6.sin6_family = AF_INET6;
      in6.sin6_port = htons(static_cast<std::uint16_t>(Port));
      std::memcpy(&in6.sin6_addr, address.Bytes.data(), 16);
      length = sizeof in6;
    }
  };
  fill(address.V4);
  // Non-blocking, because a connection can vanish between the wait and accept4 in Accept; a
  // blocking accept would then hang past TimeoutMs and ignore Stop.
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 && any && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
    address.V4 = true;
    fill(true);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  if (fd < 0) RaiseSocketError("socket", errno);
  int one = 1, zero = 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The system default may limit an IPv6 socket to IPv6, so dual stack is asked for explicitly. It
  // has to be set before bind.
  if (any && !address.V4) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    // Saved first, since close may overwrite errno.
    int code = errno;
    close(fd);
    RaiseSocketError(Format("bind %s:%d", {any ? std::string("*") : Address, Port}), code);
  }
  FFd = fd;
}

int TListenSocket::LocalPort() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(FFd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
}

TServerSocket TListenSocket::Accept(int TimeoutMs, const TEvent* Stop) {
  for (;;) {
    if (WaitForFd(FFd, POLLIN, TimeoutMs, Stop) != TWaitOutcome::woReady) return {};
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // Linux does not pass the listener's non-blocking mode on, so the new descriptor starts out
    // blocking; TServerSocket::StartTls switches it when TLS begins.
    int fd = accept4(FFd, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      // 60 s of silence, then 6 probes 10 s apart: 60 + 6 * 10 = 120 s.
      int one = 1, idle = 60, interval = 10, count = 6;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // A peer machine that vanishes (power, network) is noticed in about
      // two minutes, however long the connection's idle time-out is.
      setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
      return TServerSocket(fd, TPeerAddress::Of(storage));
    }
    // A peer that gave up before we took it, or a signal: wait again.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EPROTO)
      continue;
    // Out of descriptors: the caller decides whether to wait and retry.
    RaiseSocketError("accept", errno);
  }
}

}  // namespace orvex
