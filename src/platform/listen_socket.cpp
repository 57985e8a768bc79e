#include "platform/listen_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/file_system.h"
#include "util/exceptions.h"
#include "util/format.h"

namespace orvex {

namespace {

const char kTextBadAllowEntry[] = "Не верный адрес или сеть в списке allow: \"%s\"";
const char kTextBadBindAddress[] = "Не верный адрес для прослушивания: \"%s\"";
const char kTextTlsHandshakeTimeout[] = "TLS: клиент не завершил согласование за %d сек.";

// The first byte of a TLS record that carries a handshake, and the major
// version byte after it.
constexpr unsigned char kTlsHandshakeRecord = 0x16;
constexpr unsigned char kTlsMajorVersion = 0x03;

// The write end of the event that the stop signals set; -1 before
// InstallStopSignals. Read by the handler, so it is a plain int.
volatile int gSignalFd = -1;

void StopSignalHandler(int) {
  int saved = errno;
  int fd = gSignalFd;
  if (fd >= 0) {
    char byte = 1;
    (void)!write(fd, &byte, 1);
  }
  errno = saved;
}

[[noreturn]] void RaiseCall(const char* Call) { RaiseOSError(errno, Call); }

TPeerAddress FromSockaddr(const sockaddr_storage& Storage) {
  TPeerAddress peer;
  if (Storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(Storage);
    std::memcpy(peer.Bytes.data(), &in.sin_addr, 4);
    peer.V4 = true;
  } else if (Storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(Storage);
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      std::memcpy(peer.Bytes.data(), reinterpret_cast<const std::uint8_t*>(&in6.sin6_addr) + 12, 4);
      peer.V4 = true;
    } else {
      std::memcpy(peer.Bytes.data(), &in6.sin6_addr, 16);
      peer.V4 = false;
    }
  }
  return peer;
}

// Compares the first Bits bits of two addresses of the same family.
bool SamePrefix(const TPeerAddress& A, const TPeerAddress& B, int Bits) {
  int whole = Bits / 8;
  if (std::memcmp(A.Bytes.data(), B.Bytes.data(), whole) != 0) return false;
  int rest = Bits % 8;
  if (rest == 0) return true;
  std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (A.Bytes[whole] & mask) == (B.Bytes[whole] & mask);
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

// Waits for Fd (Events) and, when given, for Stop; TimeoutMs negative waits
// without limit. Interrupted waits go on with the time that is left.
TWaitOutcome WaitFor(int Fd, short Events, int TimeoutMs, const TStopEvent* Stop) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
  for (;;) {
    pollfd fds[2] = {{Fd, Events, 0}, {Stop ? Stop->Handle() : -1, POLLIN, 0}};
    int wait = TimeoutMs;
    if (TimeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    int n = poll(fds, Stop ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseCall("poll");
    }
    if (Stop && fds[1].revents) return TWaitOutcome::woStopped;
    if (n > 0 && fds[0].revents) return TWaitOutcome::woReady;
    if (n == 0) return TWaitOutcome::woTimedOut;
  }
}

}  // namespace

// ---- TPeerAddress ----

std::string TPeerAddress::Text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(V4 ? AF_INET : AF_INET6, Bytes.data(), buffer, sizeof buffer);
  return buffer;
}

bool TPeerAddress::Parse(std::string_view Text, TPeerAddress& Address) {
  std::string text(Text);
  TPeerAddress result;
  if (inet_pton(AF_INET, text.c_str(), result.Bytes.data()) == 1) {
    result.V4 = true;
  } else if (inet_pton(AF_INET6, text.c_str(), result.Bytes.data()) == 1) {
    result.V4 = false;
    in6_addr a6;
    std::memcpy(&a6, result.Bytes.data(), 16);
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {
      std::memmove(result.Bytes.data(), result.Bytes.data() + 12, 4);
      std::memset(result.Bytes.data() + 4, 0, 12);
      result.V4 = true;
    }
  } else {
    return false;
  }
  Address = result;
  return true;
}

// ---- TAllowList ----

TAllowList TAllowList::Parse(std::string_view Text) {
  TAllowList list;
  std::size_t pos = 0;
  while (pos <= Text.size()) {
    std::size_t end = Text.find_first_of(";, \t", pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view entry = Trim(Text.substr(pos, end - pos));
    pos = end + 1;
    if (entry.empty()) continue;
    std::string lower(entry);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "any" || lower == "*") {
      list.FRules.push_back({TPeerAddress{true, {}}, 0});
      list.FRules.push_back({TPeerAddress{false, {}}, 0});
      continue;
    }
    TRule rule;
    std::string_view address = entry;
    int bits = -1;
    if (std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
      address = entry.substr(0, slash);
      std::string_view digits = entry.substr(slash + 1);
      bits = 0;
      if (digits.empty() || digits.size() > 3) bits = -2;
      for (char c : digits) {
        if (c < '0' || c > '9') bits = -2;
        if (bits >= 0) bits = bits * 10 + (c - '0');
      }
    }
    if (bits == -2 || !TPeerAddress::Parse(address, rule.Network))
      throw Exception(Format(kTextBadAllowEntry, {entry}));
    int maxBits = rule.Network.V4 ? 32 : 128;
    if (bits > maxBits) throw Exception(Format(kTextBadAllowEntry, {entry}));
    rule.PrefixBits = bits < 0 ? maxBits : bits;
    list.FRules.push_back(rule);
  }
  return list;
}

TAllowList TAllowList::Loopback() { return Parse("127.0.0.0/8;::1"); }

bool TAllowList::Allows(const TPeerAddress& Peer) const {
  for (const TRule& rule : FRules)
    if (rule.Network.V4 == Peer.V4 && SamePrefix(rule.Network, Peer, rule.PrefixBits)) return true;
  return false;
}

// ---- TStopEvent ----

TStopEvent::TStopEvent() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) RaiseCall("pipe2");
  FRead = fds[0];
  FWrite = fds[1];
}

TStopEvent::~TStopEvent() {
  if (gSignalFd == FWrite) gSignalFd = -1;
  close(FRead);
  close(FWrite);
}

void TStopEvent::Set() noexcept {
  char byte = 1;
  (void)!write(FWrite, &byte, 1);  // a full pipe is set already
}

bool TStopEvent::IsSet() const noexcept {
  pollfd fd = {FRead, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

void InstallStopSignals(TStopEvent& Event) {
  // The handler only writes to the pipe, which is non-blocking.
  gSignalFd = -1;
  struct sigaction action {};
  action.sa_handler = StopSignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  gSignalFd = Event.FWrite;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// ---- TServerSocket ----

TServerSocket::TServerSocket(int Fd, TPeerAddress Peer) : FFd(Fd), FPeer(Peer) {}

TServerSocket::~TServerSocket() { Close(); }

TServerSocket::TServerSocket(TServerSocket&& Other) noexcept
    : FFd(Other.FFd), FPeer(Other.FPeer), FTls(std::move(Other.FTls)) {
  Other.FFd = -1;
}

TServerSocket& TServerSocket::operator=(TServerSocket&& Other) noexcept {
  if (this != &Other) {
    Close();
    FFd = Other.FFd;
    FPeer = Other.FPeer;
    FTls = std::move(Other.FTls);
    Other.FFd = -1;
  }
  return *this;
}

TTlsStart TServerSocket::StartTls(const TTlsContextPtr& Context, int TimeoutMs, const TStopEvent* Stop) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  if (WaitFor(FFd, POLLIN, TimeoutMs, Stop) != TWaitOutcome::woReady) return TTlsStart::tsGone;
  unsigned char head[2];
  ssize_t n;
  do n = recv(FFd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return TTlsStart::tsGone;
  if (head[0] != kTlsHandshakeRecord || (n > 1 && head[1] != kTlsMajorVersion)) return TTlsStart::tsNotTls;
  if (fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) | O_NONBLOCK) != 0) RaiseCall("fcntl");
  FTls = TTlsSession::Server(Context, FFd);
  for (TTlsWait wait; (wait = FTls->Handshake()) != TTlsWait::twNone;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    TWaitOutcome outcome = left > 0 ? WaitTls(wait, static_cast<int>(left), Stop) : TWaitOutcome::woTimedOut;
    if (outcome == TWaitOutcome::woStopped) return TTlsStart::tsGone;
    if (outcome == TWaitOutcome::woTimedOut)
      throw ESocketConnectionError(Format(kTextTlsHandshakeTimeout, {TimeoutMs / 1000}));
  }
  return TTlsStart::tsReady;
}

TWaitOutcome TServerSocket::WaitTls(TTlsWait Wait, int TimeoutMs, const TStopEvent* Stop) const {
  return WaitFor(FFd, Wait == TTlsWait::twWrite ? POLLOUT : POLLIN, TimeoutMs, Stop);
}

TWaitOutcome TServerSocket::WaitReadable(int TimeoutMs, const TStopEvent* Stop) const {
  if (!FTls) return WaitFor(FFd, POLLIN, TimeoutMs, Stop);
  // Readable bytes may be only part of a TLS record: wait until TLS has
  // data (or the end, or a failure) to give.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
  for (TTlsLook look = TTlsLook::tlHeld;; look = TTlsLook::tlSocket) {
    TTlsWait wait;
    if (FTls->Ready(wait, look)) return TWaitOutcome::woReady;
    int slice = TimeoutMs;
    if (TimeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      slice = static_cast<int>(left > 0 ? left : 0);
    }
    TWaitOutcome outcome = WaitTls(wait, slice, Stop);
    if (outcome != TWaitOutcome::woReady) return outcome;
  }
}

std::size_t TServerSocket::Receive(void* Data, std::size_t Count) {
  while (FTls) {
    TTlsWait wait;
    std::size_t n = FTls->Read(Data, Count, wait);
    if (n > 0 || wait == TTlsWait::twNone) return n;
    WaitTls(wait, -1, nullptr);
  }
  for (;;) {
    ssize_t n = recv(FFd, Data, Count, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitFor(FFd, POLLIN, -1, nullptr);
      continue;
    }
    RaiseCall("recv");
  }
}

void TServerSocket::SendAll(const void* Data, std::size_t Count, int TimeoutMs) {
  auto* bytes = static_cast<const char*>(Data);
  while (Count > 0 && FTls) {
    TTlsWait wait;
    std::size_t n = FTls->Write(bytes, Count, wait);
    bytes += n;
    Count -= n;
    if (n == 0 && WaitTls(wait, TimeoutMs, nullptr) == TWaitOutcome::woTimedOut)
      RaiseOSError(ETIMEDOUT, "send");
  }
  while (Count > 0) {
    ssize_t n = send(FFd, bytes, Count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes += n;
      Count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) RaiseCall("send");
    if (WaitFor(FFd, POLLOUT, TimeoutMs, nullptr) == TWaitOutcome::woTimedOut)
      RaiseOSError(ETIMEDOUT, "send");
  }
}

void TServerSocket::Abort() noexcept {
  if (FFd >= 0) shutdown(FFd, SHUT_RDWR);
}

void TServerSocket::CloseAfterDrain(int TimeoutMs) noexcept {
  if (FFd < 0) return;
  FTls.reset();  // a failed session sends nothing more
  shutdown(FFd, SHUT_WR);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  char sink[4096];
  try {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || WaitFor(FFd, POLLIN, static_cast<int>(left), nullptr) != TWaitOutcome::woReady) break;
      ssize_t n = recv(FFd, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  } catch (const std::exception&) {
    // Closing goes on.
  }
  Close();
}

void TServerSocket::Close() noexcept {
  if (FTls) {
    FTls->Shutdown();
    FTls.reset();
  }
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

// ---- TListenSocket ----

TListenSocket::~TListenSocket() { Close(); }

void TListenSocket::Close() noexcept {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

void TListenSocket::Open(const std::string& Address, int Port) {
  Close();
  std::string lower = Address;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool any = lower.empty() || lower == "*" || lower == "any";
  sockaddr_storage storage{};
  socklen_t length = 0;
  TPeerAddress address;
  if (any) {
    address.V4 = false;  // "::" with dual stack; IPv4 only below when IPv6 is missing
  } else if (!TPeerAddress::Parse(Address, address)) {
    throw Exception(Format(kTextBadBindAddress, {Address}));
  }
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
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 && any && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
    address.V4 = true;
    fill(true);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  if (fd < 0) RaiseCall("socket");
  int one = 1, zero = 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (any && !address.V4) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    int code = errno;
    close(fd);
    RaiseOSError(code, Format("bind %s:%d", {any ? std::string("*") : Address, Port}));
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

TServerSocket TListenSocket::Accept(int TimeoutMs, const TStopEvent* Stop) {
  for (;;) {
    if (WaitFor(FFd, POLLIN, TimeoutMs, Stop) != TWaitOutcome::woReady) return {};
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    int fd = accept4(FFd, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1, idle = 60, interval = 10, count = 6;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // A peer machine that vanishes (power, network) is noticed in about
      // two minutes, however long the connection's idle time-out is.
      setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
      return TServerSocket(fd, FromSockaddr(storage));
    }
    // A peer that gave up before we took it, or a signal: wait again.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EPROTO)
      continue;
    // Out of descriptors: the caller decides whether to wait and retry.
    RaiseCall("accept");
  }
}

}  // namespace orvex
