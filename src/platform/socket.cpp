#include "platform/socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/platform_texts.h"
#include "platform/signals.h"
#include "platform/wait.h"

namespace orvex {

namespace {

void CheckOpen(int Handle) {
  if (Handle < 0) throw ESocketConnectionError(kTextSocketClosed);
}

// Long waits for the server are taken in slices, so that a cancel (SIGINT or
// SIGTERM in batch mode, "Отмена" in the window) ends them soon even when
// another thread took the signal, and the window keeps answering meanwhile.
constexpr int kCancelSliceMs = 200;

// Waits for Events on Handle at most TimeoutMs (negative: no limit); true
// when they came. Throws EAbort on a cancel, ESocketConnectionError when the
// wait fails.
bool WaitCancellable(int Handle, short Events, int TimeoutMs) {
  const TDeadline deadline(TimeoutMs);
  for (;;) {
    pollfd p{Handle, Events, 0};
    int rc = PollUntil(&p, 1, deadline, kCancelSliceMs);
    if (rc > 0) return true;
    if (rc < 0) RaiseSocketError("poll", errno);
    if (TimeoutMs != 0 && WaitCancelled()) throw EAbort();
    if (deadline.Passed()) return false;
  }
}

}  // namespace

void RaiseSocketError(std::string_view Call, int Code) {
  throw ESocketConnectionError(Code, Format(kTextSocketError, {Call, std::strerror(Code), Code}));
}

TClientSocket::~TClientSocket() { Close(); }

TClientSocket::TClientSocket(TClientSocket&& Other) noexcept
    : FHandle(Other.FHandle), FTls(std::move(Other.FTls)), FHeld(std::move(Other.FHeld)) {
  Other.FHandle = -1;
}

TClientSocket& TClientSocket::operator=(TClientSocket&& Other) noexcept {
  if (this != &Other) {
    Close();
    FHandle = Other.FHandle;
    FTls = std::move(Other.FTls);
    FHeld = std::move(Other.FHeld);
    Other.FHandle = -1;
  }
  return *this;
}

void TClientSocket::Connect(const std::string& Host, int Port) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(Port);
  int rc = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    const char* why = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    throw ESocketConnectionError(Format(kTextResolveFailed, {Host, why}));
  }
  int lastError = ECONNREFUSED;
  std::exception_ptr abort;
  for (addrinfo* ai = found; ai && !abort; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    // A blocking connect, waited for in slices so that a cancel ends it.
    int error = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS || error == EINTR) {
      try {
        WaitCancellable(fd, POLLOUT, -1);
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      } catch (const EAbort&) {
        abort = std::current_exception();
      } catch (const ESocketConnectionError&) {
        error = errno ? errno : EIO;
      }
    }
    if (!abort && error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
      FHandle = fd;
      // Requests go out as they are written: one sent while an answer is
      // still on its way must not wait for an acknowledgement.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      break;
    }
    lastError = error ? error : errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (abort) std::rethrow_exception(abort);
  if (FHandle < 0) {
    throw ESocketConnectionError(
        Format(kTextConnectFailed, {Host, Port, std::strerror(lastError), lastError}));
  }
}

void TClientSocket::StartTls(const TTlsContextPtr& Context, const std::string& Host, int TimeoutMs) {
  CheckOpen(FHandle);
  const TDeadline deadline(TimeoutMs);
  try {
    // TLS may need to read while it writes: the descriptor never blocks, the
    // waits below do.
    if (::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) | O_NONBLOCK) != 0)
      RaiseSocketError("fcntl", errno);
    FTls = TTlsSession::Client(Context, FHandle, Host);
    for (TTlsWait wait; (wait = FTls->Handshake()) != TTlsWait::twNone;) {
      if (deadline.Passed() || !WaitTls(wait, deadline.LeftMs()))
        throw ESocketConnectionError(Format(kTextTlsServerTimeout, {Host, TimeoutMs / 1000}));
    }
  } catch (...) {
    FTls.reset();
    Close();
    throw;
  }
}

bool TClientSocket::WaitTls(TTlsWait Wait, int TimeoutMs) const {
  return WaitCancellable(FHandle, Wait == TTlsWait::twWrite ? POLLOUT : POLLIN, TimeoutMs);
}

void TClientSocket::Close() noexcept {
  if (FTls) {
    FTls->Shutdown();
    FTls.reset();
  }
  if (FHandle >= 0) {
    ::close(FHandle);
    FHandle = -1;
  }
  FHeld.Clear();
}

std::size_t TClientSocket::Send(const void* Data, std::size_t Count) {
  CheckOpen(FHandle);
  const char* p = static_cast<const char*>(Data);
  std::size_t left = Count;
  while (left > 0 && FTls) {
    TTlsWait wait;
    std::size_t n = FTls->Write(p, left, wait);
    if (n == 0) WaitTls(wait, -1);
    p += n;
    left -= n;
  }
  while (left > 0) {
    ssize_t n = ::send(FHandle, p, left, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSocketError("send", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return Count;
}

std::size_t TClientSocket::Receive(void* Data, std::size_t Count) {
  CheckOpen(FHandle);
  if (Count == 0) return 0;
  while (FTls) {
    TTlsWait wait;
    std::size_t n = FTls->Read(Data, Count, wait);
    if (n > 0 || wait == TTlsWait::twNone) return n;
    WaitTls(wait, -1);
  }
  if (!FHeld.Empty()) return FHeld.Take(Data, Count);
  const bool direct = TReadBuffer::Direct(Count);
  for (;;) {
    ssize_t n =
        direct ? ::recv(FHandle, Data, Count, 0) : ::recv(FHandle, FHeld.Space(), TReadBuffer::kSize, 0);
    if (n >= 0 && direct) return static_cast<std::size_t>(n);
    if (n >= 0) {
      FHeld.Filled(static_cast<std::size_t>(n));
      return FHeld.Take(Data, Count);
    }
    if (errno != EINTR) RaiseSocketError("recv", errno);
  }
}

bool TClientSocket::WaitReadable(int TimeoutMs) const {
  CheckOpen(FHandle);
  // An error or hang-up condition also means a receive will not block: it
  // reports the failure or the end of the stream.
  if (!FTls) return !FHeld.Empty() || WaitCancellable(FHandle, POLLIN, TimeoutMs);
  // Readable bytes may be only part of a TLS record, or a record without
  // data: wait until TLS has data to give.
  const TDeadline deadline(TimeoutMs);
  for (TTlsLook look = TTlsLook::tlHeld;; look = TTlsLook::tlSocket) {
    TTlsWait wait;
    if (FTls->Ready(wait, look)) return true;
    if (!WaitTls(wait, deadline.LeftMs())) return false;
    if (TimeoutMs == 0) return FTls->Ready(wait);
  }
}

bool TClientSocket::Stale() const {
  if (FHandle < 0) return true;
  if (FTls) {
    // Records without data (a session ticket) do not count.
    TTlsWait wait;
    return FTls->Ready(wait);
  }
  if (!FHeld.Empty()) return true;
  pollfd p{FHandle, POLLIN, 0};
  int rc = PollUntil(&p, 1, TDeadline(0));
  if (rc < 0) return true;
  if (rc == 0) return false;
  // Readable with no request outstanding: the end of the stream, an error,
  // or a late answer. Whichever, the next answer could not be trusted.
  return true;
}

TWaitResult WaitForEvents(int SocketHandle, const TEvent* Event, int TimeoutMs) {
  pollfd fds[2];
  nfds_t count = 0;
  int socketAt = -1, eventAt = -1;
  if (SocketHandle >= 0) {
    socketAt = static_cast<int>(count);
    fds[count++] = pollfd{SocketHandle, POLLIN, 0};
  }
  if (Event) {
    eventAt = static_cast<int>(count);
    fds[count++] = pollfd{Event->Handle(), POLLIN, 0};
  }
  TWaitResult result;
  int rc = PollUntil(fds, count, TDeadline(TimeoutMs));
  if (rc < 0) RaiseSocketError("poll", errno);
  if (rc == 0) {
    result.TimedOut = true;
    return result;
  }
  result.SocketReadable = socketAt >= 0 && fds[socketAt].revents != 0;
  result.EventSignalled = eventAt >= 0 && fds[eventAt].revents != 0;
  return result;
}

}  // namespace orvex
