#pragma once
// FakePeer: an in-process TCP server for the socket tests. It listens on one
// loopback address of its own (a free random one of 127.64.0.0/10 unless
// told otherwise, so tests, also of several checkouts, run in parallel) and
// hands each accepted connection to a handler on its own thread. Every wait is bounded, so a test that goes
// wrong fails instead of hanging. It talks raw bytes; tests/support/fake_sync_peer.h speaks blocks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvex::test {

// One accepted connection, as the handler sees it.
class PeerConnection {
 public:
  explicit PeerConnection(int Handle) : FHandle(Handle) {}
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Reads exactly Count bytes within TimeoutMs; false when the client closed
  // the connection or the time ran out first.
  bool ReadExact(void* Data, std::size_t Count, int TimeoutMs = 10000);
  bool ReadExact(std::string& Data, std::size_t Count, int TimeoutMs = 10000);
  // Writes all bytes; false when the client has gone.
  bool Write(std::string_view Data);
  // True when the client closed its end within TimeoutMs (anything it still
  // sends meanwhile is read and dropped).
  bool WaitClosed(int TimeoutMs = 10000);
  // Closes our end now: the client sees the end of the stream (the handler
  // may also just return).
  void Close();
  int Handle() const { return FHandle; }

 private:
  int FHandle;
};

class FakePeer {
 public:
  using Handler = std::function<void(PeerConnection&)>;

  // Binds Address:Port (Address empty: a free loopback address, see
  // Address()) and starts accepting. Ok() tells whether the bind worked;
  // Error() says why not (port 211 needs root).
  FakePeer(std::string Address, int Port, Handler OnConnection);
  FakePeer(int Port, Handler OnConnection) : FakePeer(std::string(), Port, std::move(OnConnection)) {}
  ~FakePeer();  // stops accepting, closes connections, joins every thread
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  bool Ok() const { return FListen >= 0; }
  const std::string& Error() const { return FError; }
  const std::string& Address() const { return FAddress; }
  int Port() const { return FPort; }
  // Number of connections accepted so far.
  int Accepted() const { return FAccepted.load(); }
  // Waits until every handler has returned (at most TimeoutMs); true when so.
  bool WaitIdle(int TimeoutMs = 10000);

 private:
  void AcceptLoop();
  // A listening socket on Address:FPort, or -1 (FBindError, FError say why).
  int Bind(const std::string& Address);

  std::string FAddress;
  int FPort;
  Handler FHandler;
  std::string FError;
  int FListen = -1;
  int FBindError = 0;
  int FStopPipe[2] = {-1, -1};
  std::atomic<int> FAccepted{0};
  std::atomic<int> FRunning{0};
  std::thread FAcceptThread;
  std::mutex FLock;
  std::vector<std::thread> FWorkers;
  std::vector<int> FOpen;  // handles of live connections, shut down on stop
};

// The message a test skips with when FakePeer could not bind.
std::string PeerSkipReason(const FakePeer& Peer);

}  // namespace orvex::test
