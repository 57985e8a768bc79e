/*
 * Carries one accepted connection over plain TCP or TLS behind the same calls. StartTls peeks at
 * the client's first bytes and, for a TLS hello, creates FTls; while that pointer is set, waits,
 * receives and sends go through the session, otherwise they use the descriptor directly, with
 * small receives served from FHeld. Close changes FFd under FFdLock, which Abort also takes,
 * because Abort may come from another thread.
 */
#include "platform/server_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/platform_texts.h"
#include "platform/socket.h"

namespace orvex {

namespace {

// The first byte of a TLS record that carries a handshake, and the major
// version byte after it.
constexpr unsigned char kTlsHandshakeRecord = 0x16;
constexpr unsigned char kTlsMajorVersion = 0x03;

}  // namespace

// Takes ownership of Fd, which the destructor closes.
TServerSocket::TServerSocket(int Fd, TPeerAddress Peer) : FFd(Fd), FPeer(Peer) {}

TServerSocket::~TServerSocket() { Close(); }

// The mutex cannot be moved, so the new object has its own. Held bytes move along because they
// have already left the kernel's queue.
TServerSocket::TServerSocket(TServerSocket&& Other) noexcept
    : FFd(Other.FFd), FPeer(Other.FPeer), FTls(std::move(Other.FTls)), FHeld(std::move(Other.FHeld)) {
  Other.FFd = -1;
}

TServerSocket& TServerSocket::operator=(TServerSocket&& Other) noexcept {
  if (this != &Other) {
    // Must come before the lock below: Close takes the same non-recursive mutex and would
    // deadlock.
    Close();
    FPeer = Other.FPeer;
    FTls = std::move(Other.FTls);
    FHeld = std::move(Other.FHeld);
    std::lock_guard lock(FFdLock);
    FFd = Other.FFd;
    Other.FFd = -1;
  }
  return *this;
}

TTlsStart TServerSocket::StartTls(const TTlsContextPtr& Context, int TimeoutMs, const TEvent* Stop) {
  // One deadline spans the first wait and the handshake: with 5000 ms, a hello that arrives after
  // 2000 leaves about 3000.
  const TDeadline deadline(TimeoutMs);
  if (WaitForFd(FFd, POLLIN, TimeoutMs, Stop) != TWaitOutcome::woReady) return TTlsStart::tsGone;
  unsigned char head[2];
  ssize_t n;
  // MSG_PEEK leaves the bytes queued, so the TLS session or a later plain Receive still reads them
  // from the start.
  do n = recv(FFd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return TTlsStart::tsGone;
  // If only one byte has arrived, it alone decides.
  if (head[0] != kTlsHandshakeRecord || (n > 1 && head[1] != kTlsMajorVersion)) return TTlsStart::tsNotTls;
  // The session must report what it waits for instead of blocking inside a call, or neither the
  // deadline nor Stop could end the handshake.
  if (fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) | O_NONBLOCK) != 0) RaiseSocketError("fcntl", errno);
  FTls = TTlsSession::Server(Context, FFd);
  for (TTlsWait wait; (wait = FTls->Handshake()) != TTlsWait::twNone;) {
    TWaitOutcome outcome =
        deadline.Passed() ? TWaitOutcome::woTimedOut : WaitTls(wait, deadline.LeftMs(), Stop);
    if (outcome == TWaitOutcome::woStopped) return TTlsStart::tsGone;
    if (outcome == TWaitOutcome::woTimedOut)
      throw ESocketConnectionError(Format(kTextTlsClientTimeout, {TimeoutMs / 1000}));
  }
  return TTlsStart::tsReady;
}

TWaitOutcome TServerSocket::WaitTls(TTlsWait Wait, int TimeoutMs, const TEvent* Stop) const {
  return WaitForFd(FFd, Wait == TTlsWait::twWrite ? POLLOUT : POLLIN, TimeoutMs, Stop);
}

TWaitOutcome TServerSocket::WaitReadable(int TimeoutMs, const TEvent* Stop) const {
  // Held bytes are no longer in the kernel, so polling for them could wait although data is at
  // hand.
  if (!FTls) return FHeld.Empty() ? WaitForFd(FFd, POLLIN, TimeoutMs, Stop) : TWaitOutcome::woReady;
  // Readable bytes may be only part of a TLS record: wait until TLS has
  // data (or the end, or a failure) to give.
  const TDeadline deadline(TimeoutMs);
  // The first look comes before any wait; tlSocket is used only once the descriptor has been
  // reported ready.
  for (TTlsLook look = TTlsLook::tlHeld;; look = TTlsLook::tlSocket) {
    TTlsWait wait;
    if (FTls->Ready(wait, look)) return TWaitOutcome::woReady;
    TWaitOutcome outcome = WaitTls(wait, deadline.LeftMs(), Stop);
    if (outcome != TWaitOutcome::woReady) return outcome;
  }
}

std::size_t TServerSocket::Receive(void* Data, std::size_t Count) {
  while (FTls) {
    TTlsWait wait;
    std::size_t n = FTls->Read(Data, Count, wait);
    // Zero bytes with twNone is the end of the stream; zero with another wait means try again
    // after waiting.
    if (n > 0 || wait == TTlsWait::twNone) return n;
    WaitTls(wait, -1, nullptr);
  }
  // Held bytes go first even for a large request, which keeps the stream in order: with 10 held, a
  // request for 100 returns 10.
  if (!FHeld.Empty()) return FHeld.Take(Data, Count);
  const bool direct = TReadBuffer::Direct(Count);
  for (;;) {
    ssize_t n = direct ? recv(FFd, Data, Count, 0) : recv(FFd, FHeld.Space(), TReadBuffer::kSize, 0);
    if (n >= 0 && direct) return static_cast<std::size_t>(n);
    if (n >= 0) {
      // At the end of the stream n is 0, so the buffer stays empty and Take returns 0.
      FHeld.Filled(static_cast<std::size_t>(n));
      return FHeld.Take(Data, Count);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitForFd(FFd, POLLIN, -1, nullptr);
      continue;
    }
    RaiseSocketError("recv", errno);
  }
}

void TServerSocket::SendAll(const void* Data, std::size_t Count, int TimeoutMs) {
  auto* bytes = static_cast<const char*>(Data);
  // With TLS this loop ends only when Count reaches 0 or by an exception, so the plain loop below
  // never sends unencrypted leftovers.
  while (Count > 0 && FTls) {
    TTlsWait wait;
    std::size_t n = FTls->Write(bytes, Count, wait);
    bytes += n;
    Count -= n;
    if (n == 0 && WaitTls(wait, TimeoutMs, nullptr) == TWaitOutcome::woTimedOut)
      RaiseSocketError("send", ETIMEDOUT);
  }
  while (Count > 0) {
    // MSG_DONTWAIT makes a full send buffer return EAGAIN, so the stall limit is kept by the wait
    // below and not lost in a blocking send.
    ssize_t n = send(FFd, bytes, Count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes += n;
      Count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) RaiseSocketError("send", errno);
    // Each wait gets the full TimeoutMs again, so a slow peer that keeps taking data may make the
    // whole send last longer.
    if (WaitForFd(FFd, POLLOUT, TimeoutMs, nullptr) == TWaitOutcome::woTimedOut)
      RaiseSocketError("send", ETIMEDOUT);
  }
}

void TServerSocket::Abort() noexcept {
  std::lock_guard lock(FFdLock);
  if (FFd >= 0) shutdown(FFd, SHUT_RDWR);
}

void TServerSocket::CloseAfterDrain(int TimeoutMs) noexcept {
  if (FFd < 0) return;
  // Close then finds no session and skips its Shutdown call.
  FTls.reset();  // a failed session sends nothing more
  shutdown(FFd, SHUT_WR);
  const TDeadline deadline(TimeoutMs);
  char sink[4096];
  // An exception leaving this noexcept function would end the process.
  try {
    for (;;) {
      // The deadline covers the whole drain, so a client that keeps sending cannot prolong it.
      if (deadline.Passed() || WaitForFd(FFd, POLLIN, deadline.LeftMs(), nullptr) != TWaitOutcome::woReady)
        break;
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
    // Needs the descriptor still open, so it precedes close.
    FTls->Shutdown();
    FTls.reset();
  }
  std::lock_guard lock(FFdLock);
  if (FFd >= 0) close(FFd);
  // Makes a repeated Close, such as the destructor's, do nothing.
  FFd = -1;
}

}  // namespace orvex
