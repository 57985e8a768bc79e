/*
 * Runs a small TCP server inside the test process: one thread accepts, and each connection gets a
 * worker thread that runs the handler. The constructor binds, creates the stop pipe and only then
 * starts accepting; if an earlier step fails, FListen stays -1 and no thread exists. The
 * destructor goes the other way: it stops the accept thread through the pipe, shuts down the open
 * sockets to wake their handlers, and joins the workers. FLock guards the list of open handles,
 * while the counters are atomic.
 */
#include "support/fake_peer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvex::test {

namespace {

// True also when the poll reports a hangup or an error rather than data; the recv that follows
// tells them apart. TimeoutMs must not be negative, since poll would then wait without end.
bool WaitIn(int Handle, int TimeoutMs) {
  pollfd p{Handle, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, TimeoutMs);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace

PeerConnection::~PeerConnection() {
  if (FHandle >= 0) ::close(FHandle);
}

bool PeerConnection::ReadExact(void* Data, std::size_t Count, int TimeoutMs) {
  char* p = static_cast<char*>(Data);
  // One deadline covers the whole read, so a client that trickles bytes cannot stretch it: if 4 of
  // 8 bytes take 3000 of 10000 ms, the other 4 have 7000 ms left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (Count > 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (FHandle < 0 || left.count() <= 0 || !WaitIn(FHandle, static_cast<int>(left.count()))) return false;
    ssize_t n = ::recv(FHandle, p, Count, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the stream. Bytes read before it stay in Data, but the caller only learns
    // that the read failed.
    if (n <= 0) return false;
    p += n;
    Count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PeerConnection::ReadExact(std::string& Data, std::size_t Count, int TimeoutMs) {
  // The string gets its full size first because recv writes straight into it; after a failed read
  // it is still Count long, with zero bytes where nothing arrived.
  Data.assign(Count, '\0');
  return ReadExact(Data.data(), Count, TimeoutMs);
}

bool PeerConnection::Write(std::string_view Data) {
  while (!Data.empty()) {
    if (FHandle < 0) return false;
    // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE and end the test
    // process. A send may also take only part of the data, hence the loop.
    ssize_t n = ::send(FHandle, Data.data(), Data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool PeerConnection::WaitClosed(int TimeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  char buffer[4096];
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (FHandle < 0 || left.count() <= 0 || !WaitIn(FHandle, static_cast<int>(left.count()))) return false;
    ssize_t n = ::recv(FHandle, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // A receive error, such as a reset, counts as closed just like an orderly end.
    if (n <= 0) return true;
  }
}

void PeerConnection::Close() {
  // Shut down rather than close, so the descriptor number stays ours until
  // the peer has forgotten it (see ~FakePeer).
  if (FHandle >= 0) ::shutdown(FHandle, SHUT_RDWR);
}

FakePeer::FakePeer(std::string Address, int Port, Handler OnConnection)
    : FAddress(std::move(Address)), FPort(Port), FHandler(std::move(OnConnection)) {
  if (!FAddress.empty()) {
    FListen = Bind(FAddress);
  } else {
    // Tests of several worktrees run at once: a random loopback address
    // per peer keeps them apart.
    std::random_device seed;
    std::mt19937 random(seed() ^ static_cast<unsigned>(::getpid()));
    for (int attempt = 0; attempt < 64 && FListen < 0; ++attempt) {
      // The second part falls in 64..127 and the last in 1..254, so it is never 0 or 255:
      // remainders 5, 200 and 0 give 127.69.200.1.
      FAddress = "127." + std::to_string(64 + random() % 64) + "." + std::to_string(random() % 256) + "." +
                 std::to_string(1 + random() % 254);
      FListen = Bind(FAddress);
      // Only an address in use is worth another draw; a refused privileged port would fail on the
      // next address too.
      if (FListen < 0 && FBindError != EADDRINUSE) break;
    }
  }
  if (FListen < 0) return;
  if (::pipe2(FStopPipe, O_CLOEXEC) != 0) {
    FError = std::string("pipe: ") + std::strerror(errno);
    ::close(FListen);
    // Makes Ok() false and lets the destructor return early, as there is no thread to join.
    FListen = -1;
    return;
  }
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

int FakePeer::Bind(const std::string& Address) {
  sockaddr_storage addr{};
  socklen_t addrLen = 0;
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (::inet_pton(AF_INET, Address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(FPort));
    addrLen = sizeof *v4;
  } else if (::inet_pton(AF_INET6, Address.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(FPort));
    addrLen = sizeof *v6;
  } else {
    FBindError = EINVAL;
    FError = "not a numeric address: " + Address;
    return -1;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0 || ::listen(fd, 16) != 0) {
    // The code steers the constructor's retries and the text goes into the skip message. Both
    // survive a later attempt that succeeds, so Ok() tells success, not an empty Error().
    FBindError = errno;
    FError = "cannot listen on " + Address + " port " + std::to_string(FPort) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

FakePeer::~FakePeer() {
  if (FListen < 0) return;
  // The accept loop polls without a timeout, so this byte is what lets the join below return.
  [[maybe_unused]] ssize_t n = ::write(FStopPipe[1], "x", 1);
  FAcceptThread.join();
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Wakes handlers blocked on a client that never closes.
    for (int h : FOpen) ::shutdown(h, SHUT_RDWR);
  }
  // Joined without FLock, because a worker needs it to take its handle off the list. No worker can
  // be added by now, as the accept thread has ended.
  for (auto& t : FWorkers) t.join();
  ::close(FListen);
  ::close(FStopPipe[0]);
  ::close(FStopPipe[1]);
}

void FakePeer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{FListen, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    // The stop pipe is looked at before the listener, so a client still queued at shutdown is not
    // accepted.
    if (rc < 0 || fds[1].revents) return;
    int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++FAccepted;
    // Counted before the worker starts, so WaitIdle cannot miss a connection whose handler has yet
    // to run.
    ++FRunning;
    std::lock_guard<std::mutex> guard(FLock);
    FOpen.push_back(client);
    FWorkers.emplace_back([this, client] {
      {
        PeerConnection connection(client);
        FHandler(connection);
        std::lock_guard<std::mutex> g(FLock);
        // The handle leaves the list while the connection is still open. Were it closed first, its
        // number could be reused and the destructor would shut down a stranger's descriptor.
        FOpen.erase(std::remove(FOpen.begin(), FOpen.end(), client), FOpen.end());
      }
      // Comes after the inner block, so once WaitIdle returns true the sockets of the counted
      // connections are closed as well.
      --FRunning;
    });
  }
}

bool FakePeer::WaitIdle(int TimeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  // Only accepted connections count: before the first one this returns true at once.
  while (FRunning.load() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string PeerSkipReason(const FakePeer& Peer) {
  return "skipped: the fake peer needs to listen on port " + std::to_string(Peer.Port()) +
         " of 127.0.0.0/8, a privileged port that only root may bind (" + Peer.Error() + ")";
}

}  // namespace orvex::test
