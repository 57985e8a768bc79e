// delay_proxy: a TCP forwarder that delays each direction's bytes by a fixed
// time, for bench/server.sh's run over a slow link.
//   delay_proxy DELAY_MS LISTEN_HOST:PORT=TARGET_HOST:PORT ...
// Each mapping listens on its loopback address and forwards every accepted
// connection to its target. Every chunk read is queued with the time it
// may leave (read time + DELAY_MS) and written then, so the delay adds
// latency only: reading goes on while earlier bytes wait, and throughput is
// the link's (up to kMaxQueued bytes in flight per direction). An end of the
// stream travels with the same delay (as a half close); a reset or failure on
// either side closes both. Prints "ready" once every mapping listens; runs
// until killed. Refuses any address outside 127.0.0.0/8.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkSize = std::size_t{256} * 1024;
// Bytes one direction may hold: far more than a 20 ms delay needs at
// loopback speed, yet a bound.
constexpr std::size_t kMaxQueued = std::size_t{256} << 20;

[[noreturn]] void Die(const std::string& Text) {
  std::fprintf(stderr, "delay_proxy: %s\n", Text.c_str());
  std::exit(1);
}

sockaddr_in Loopback(const std::string& HostPort) {
  auto colon = HostPort.rfind(':');
  if (colon == std::string::npos) Die("no port in " + HostPort);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(HostPort.c_str() + colon + 1)));
  if (inet_pton(AF_INET, HostPort.substr(0, colon).c_str(), &a.sin_addr) != 1) Die("bad address " + HostPort);
  if ((ntohl(a.sin_addr.s_addr) >> 24) != 127) Die("not a loopback address: " + HostPort);
  return a;
}

void NoDelay(int Fd) {
  // A delayed chunk goes out as it is, not held back for more.
  int one = 1;
  setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One direction of one connection: a reader thread fills the queue, a
// writer thread empties it as each chunk's time comes.
class TDirection {
 public:
  TDirection(int From, int To, Clock::duration Delay) : FFrom(From), FTo(To), FDelay(Delay) {}

  void Read() {
    for (;;) {
      std::vector<char> chunk(kChunkSize);
      ssize_t n = recv(FFrom, chunk.data(), chunk.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      std::unique_lock lock(FLock);
      if (n <= 0) {
        // The end (or a failure) leaves after the bytes before it.
        FQueue.push_back({Clock::now() + FDelay, {}, n < 0});
        FChanged.notify_all();
        return;
      }
      chunk.resize(static_cast<std::size_t>(n));
      FChanged.wait(lock, [&] { return FQueued < kMaxQueued || FBroken; });
      if (FBroken) return;
      FQueued += chunk.size();
      FQueue.push_back({Clock::now() + FDelay, std::move(chunk), false});
      FChanged.notify_all();
    }
  }

  // Returns false when the connection broke (the other side must close too).
  bool Write() {
    for (;;) {
      TChunk chunk;
      {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return !FQueue.empty() || FBroken; });
        if (FBroken) return false;
        chunk = std::move(FQueue.front());
        FQueue.pop_front();
      }
      std::this_thread::sleep_until(chunk.Due);
      if (chunk.Bytes.empty()) {
        if (chunk.Failed) return false;
        shutdown(FTo, SHUT_WR);
        return true;
      }
      for (std::size_t done = 0; done < chunk.Bytes.size();) {
        ssize_t n = send(FTo, chunk.Bytes.data() + done, chunk.Bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      std::lock_guard lock(FLock);
      FQueued -= chunk.Bytes.size();
      FChanged.notify_all();
    }
  }

  void Break() {
    std::lock_guard lock(FLock);
    FBroken = true;
    FChanged.notify_all();
  }

 private:
  struct TChunk {
    Clock::time_point Due;
    std::vector<char> Bytes;  // empty: the end of the stream
    bool Failed = false;      // the end was a failure, not a close
  };
  int FFrom, FTo;
  Clock::duration FDelay;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TChunk> FQueue;
  std::size_t FQueued = 0;
  bool FBroken = false;
};

// Serves one accepted connection until both directions ended, then closes.
void Forward(int Client, sockaddr_in Target, Clock::duration Delay) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&Target), sizeof Target) != 0) {
    if (server >= 0) close(server);
    close(Client);
    return;
  }
  NoDelay(Client);
  NoDelay(server);
  TDirection up(Client, server, Delay), down(server, Client, Delay);
  auto breakBoth = [&] {
    // Wakes the readers too: their recv ends at the shutdown.
    up.Break();
    down.Break();
    shutdown(Client, SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
  };
  std::thread upReader([&] { up.Read(); });
  std::thread downReader([&] { down.Read(); });
  std::thread upWriter([&] {
    if (!up.Write()) breakBoth();
  });
  if (!down.Write()) breakBoth();
  upWriter.join();
  upReader.join();
  downReader.join();
  close(Client);
  close(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Die("usage: delay_proxy DELAY_MS LISTEN_HOST:PORT=TARGET_HOST:PORT ...");
  signal(SIGPIPE, SIG_IGN);
  const auto delay = std::chrono::milliseconds(std::atoi(argv[1]));
  std::vector<std::thread> listeners;
  std::vector<int> sockets;
  std::vector<sockaddr_in> targets;
  for (int i = 2; i < argc; ++i) {
    std::string mapping = argv[i];
    auto eq = mapping.find('=');
    if (eq == std::string::npos) Die("no target in " + mapping);
    sockaddr_in listen = Loopback(mapping.substr(0, eq));
    targets.push_back(Loopback(mapping.substr(eq + 1)));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&listen), sizeof listen) != 0 || ::listen(fd, 256) != 0)
      Die("cannot listen on " + mapping.substr(0, eq) + ": " + std::strerror(errno));
    sockets.push_back(fd);
  }
  for (std::size_t i = 0; i < sockets.size(); ++i)
    listeners.emplace_back([fd = sockets[i], target = targets[i], delay] {
      for (;;) {
        int client = accept(fd, nullptr, nullptr);
        if (client < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          Die(std::string("accept: ") + std::strerror(errno));
        }
        std::thread(Forward, client, target, delay).detach();
      }
    });
  std::printf("ready\n");
  std::fflush(stdout);
  for (auto& listener : listeners) listener.join();
}
