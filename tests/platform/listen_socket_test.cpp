#include "platform/listen_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/exceptions.h"
#include "platform/socket.h"

namespace orvex {
namespace {

// A loopback connection: the listener, the client's end and the server's.
struct TLoopbackPair {
  TLoopbackPair() {
    Listen.Open("127.0.0.1", 0);
    Client.Connect("127.0.0.1", Listen.LocalPort());
    Peer = Listen.Accept(5000);
  }
  TListenSocket Listen;
  TClientSocket Client;
  TServerSocket Peer;
};

TEST(TListenSocket, AcceptsAndExchangesBytes) {
  TListenSocket listen;
  // Port 0 lets the system pick a free port, which LocalPort then tells; a fixed number could
  // clash with another program.
  listen.Open("127.0.0.1", 0);
  ASSERT_GT(listen.LocalPort(), 0);
  std::thread client([port = listen.LocalPort()] {
    TClientSocket socket;
    socket.Connect("127.0.0.1", port);
    socket.Send("ping", 4);
    char reply[4];
    // TCP keeps no message borders, so the 4 bytes may arrive in pieces and are gathered in a
    // loop.
    std::size_t got = 0;
    while (got < 4) got += socket.Receive(reply + got, 4 - got);
    EXPECT_EQ(std::string(reply, 4), "pong");
  });
  TServerSocket peer = listen.Accept(5000);
  ASSERT_TRUE(peer.IsOpen());
  EXPECT_EQ(peer.Peer().Text(), "127.0.0.1");
  ASSERT_EQ(peer.WaitReadable(5000), TWaitOutcome::woReady);
  char buffer[4];
  std::size_t got = 0;
  while (got < 4) got += peer.Receive(buffer + got, 4 - got);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  peer.SendAll("pong", 4, 5000);
  // A thread that is still joinable when it is destroyed ends the program.
  client.join();
}

TEST(TListenSocket, AcceptEndsOnTimeOutAndOnStop) {
  TListenSocket listen;
  listen.Open("127.0.0.1", 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(listen.Accept(50).IsOpen());
  TEvent stop;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Set();
  });
  EXPECT_FALSE(listen.Accept(10000, &stop).IsOpen());
  setter.join();
  // Accept was given 10 seconds, so coming back in under 5 shows that the event ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(stop.IsSet());
}

TEST(TListenSocket, BindingATakenPortFails) {
  TListenSocket first, second;
  first.Open("127.0.0.1", 0);
  EXPECT_THROW(second.Open("127.0.0.1", first.LocalPort()), EOSError);
  EXPECT_THROW(second.Open("not-an-address", 0), Exception);
}

TEST(TServerSocket, WaitSeesStopAndAbortEndsTransfers) {
  TLoopbackPair pair;
  TServerSocket& peer = pair.Peer;
  ASSERT_TRUE(peer.IsOpen());
  EXPECT_EQ(peer.WaitReadable(20), TWaitOutcome::woTimedOut);
  TEvent stop;
  stop.Set();
  EXPECT_EQ(peer.WaitReadable(5000, &stop), TWaitOutcome::woStopped);
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer.Abort();
  });
  // A shut-down socket reads as closed at once.
  ASSERT_EQ(peer.WaitReadable(5000), TWaitOutcome::woReady);
  char byte;
  EXPECT_EQ(peer.Receive(&byte, 1), 0u);
  aborter.join();
}

// An eviction (Abort from the host's thread) may meet the serving thread's
// Close. The number Close gives back is reused at once by the next open
// here: an Abort that acted on it would shut that new socket down.
TEST(TServerSocket, AbortRacingCloseNeverTouchesAReusedDescriptor) {
  constexpr int kRounds = 2000;
  int broken = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::array<int, 2> pair{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);
    TServerSocket socket(pair[0], TPeerAddress{});
    std::atomic<bool> go{false};
    std::thread evictor([&] {
      while (!go) std::this_thread::yield();
      socket.Abort();
    });
    go = true;
    socket.Close();
    std::array<int, 2> reused{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, reused.data()), 0);
    evictor.join();
    const char byte = 'x';
    if (send(reused[0], &byte, 1, MSG_NOSIGNAL) != 1) ++broken;
    for (int fd : {pair[1], reused[0], reused[1]}) close(fd);
  }
  EXPECT_EQ(broken, 0);
}

TEST(TServerSocket, SendToAPeerThatReadsNothingTimesOut) {
  TLoopbackPair pair;
  TServerSocket& peer = pair.Peer;
  std::string big(64 << 20, 'x');  // more than the socket buffers hold
  try {
    peer.SendAll(big.data(), big.size(), 200);
    FAIL() << "the send should time out";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Code(), ETIMEDOUT);
  }
}

// Bytes a small receive took beyond what was asked for are given out first,
// and count as readable although the socket has nothing more.
TEST(TServerSocket, BytesReceivedAheadAreServedInOrder) {
  TLoopbackPair pair;
  TClientSocket& client = pair.Client;
  TServerSocket& peer = pair.Peer;
  ASSERT_TRUE(peer.IsOpen());
  // Two small messages and one larger than the buffer, in one send.
  std::string big(3 * TReadBuffer::kSize, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::string sent = "head" + std::string("body") + big;
  client.Send(sent.data(), sent.size());
  client.Close();
  std::string got;
  auto take = [&](std::size_t Count) {
    std::string part(Count, '\0');
    std::size_t have = 0;
    while (have < Count) {
      EXPECT_EQ(peer.WaitReadable(5000), TWaitOutcome::woReady);
      std::size_t n = peer.Receive(part.data() + have, Count - have);
      if (n == 0) break;
      have += n;
    }
    got += part.substr(0, have);
    return have;
  };
  EXPECT_EQ(take(4), 4u);
  EXPECT_EQ(take(4), 4u);
  EXPECT_EQ(take(big.size()), big.size());
  EXPECT_EQ(got, sent);
  char byte;
  EXPECT_EQ(peer.Receive(&byte, 1), 0u);
}

}  // namespace
}  // namespace orvex
