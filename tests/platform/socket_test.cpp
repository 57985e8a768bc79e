#include "platform/socket.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "support/fake_peer.h"

namespace orvex {
namespace {

using test::FakePeer;
using test::PeerConnection;

// Peers listen on a free loopback address each; nothing listens on
// 127.0.7.3, which the peers never pick. An unprivileged port: these tests
// need no root.
constexpr int kPort = 2111;

TEST(TClientSocket, ConnectsSendsAndReceives) {
  FakePeer peer(kPort, [](PeerConnection& c) {
    std::string got;
    if (c.ReadExact(got, 5)) c.Write("got:" + got);
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  TClientSocket s;
  s.Connect(peer.Address(), kPort);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(s.Send("hello", 5), 5u);
  std::string reply;
  char buffer[64];
  while (reply.size() < 9 && s.WaitReadable(5000)) {
    std::size_t n = s.Receive(buffer, sizeof buffer);
    if (n == 0) break;
    reply.append(buffer, n);
  }
  EXPECT_EQ(reply, "got:hello");
  // After the peer's end of stream, the socket stays readable and reads 0.
  EXPECT_TRUE(s.WaitReadable(5000));
  EXPECT_EQ(s.Receive(buffer, sizeof buffer), 0u);
}

TEST(TClientSocket, WaitReadableTimesOutOnAnIdleConnection) {
  FakePeer peer(kPort, [](PeerConnection& c) { c.WaitClosed(); });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  TClientSocket s;
  s.Connect(peer.Address(), kPort);
  EXPECT_FALSE(s.WaitReadable(0));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.WaitReadable(100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

// Two answers that arrive together: the second is held after the first is
// taken, counts as readable and as stale, and comes out whole and in order.
TEST(TClientSocket, BytesReceivedAheadAreServedAndCountAsReadable) {
  FakePeer peer(kPort, [](PeerConnection& c) {
    std::string got;
    if (c.ReadExact(got, 1)) c.Write("first" + std::string("second"));
    c.WaitClosed();
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  TClientSocket s;
  s.Connect(peer.Address(), kPort);
  s.Send("?", 1);
  std::string first(5, '\0');
  std::size_t have = 0;
  while (have < 5 && s.WaitReadable(5000)) have += s.Receive(first.data() + have, 5 - have);
  EXPECT_EQ(first, "first");
  // Give the rest time to arrive with the first part, then look.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string second(6, '\0');
  have = 0;
  while (have < 6 && s.WaitReadable(0)) {
    EXPECT_TRUE(s.Stale());
    have += s.Receive(second.data() + have, 6 - have);
  }
  EXPECT_EQ(second, "second");
  EXPECT_FALSE(s.WaitReadable(0));
  EXPECT_FALSE(s.Stale());
}

TEST(TClientSocket, ConnectFailuresAreSocketErrors) {
  TClientSocket s;
  // Nothing listens on this address: refused.
  EXPECT_THROW(s.Connect("127.0.7.3", kPort), ESocketConnectionError);
  // A port suffix is part of the name, which then does not resolve.
  try {
    s.Connect("127.0.7.3:211", kPort);
    FAIL() << "connected to a name with a port suffix";
  } catch (const ESocketConnectionError& e) {
    EXPECT_NE(e.Message().find("127.0.7.3:211"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(s.IsOpen());
}

TEST(TClientSocket, ConnectsOverIpv6Loopback) {
  FakePeer peer("::1", kPort + 1, [](PeerConnection& c) { c.Write("6"); });
  if (!peer.Ok()) GTEST_SKIP() << "no IPv6 loopback here: " << peer.Error();
  TClientSocket s;
  s.Connect("::1", kPort + 1);
  char c = 0;
  ASSERT_TRUE(s.WaitReadable(5000));
  EXPECT_EQ(s.Receive(&c, 1), 1u);
  EXPECT_EQ(c, '6');
}

TEST(TClientSocket, OperationsOnAClosedSocketFail) {
  TClientSocket s;
  char c;
  EXPECT_THROW(s.Send("x", 1), ESocketConnectionError);
  EXPECT_THROW(s.Receive(&c, 1), ESocketConnectionError);
  EXPECT_THROW(s.WaitReadable(0), ESocketConnectionError);
  s.Close();  // closing twice is harmless
}

TEST(TEvent, WakesAWaiterOnAnotherThread) {
  TEvent event;
  EXPECT_TRUE(WaitForEvents(-1, &event, 0).TimedOut);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  TWaitResult r = WaitForEvents(-1, &event, 5000);
  t.join();
  EXPECT_TRUE(r.EventSignalled);
  EXPECT_FALSE(r.TimedOut);
  event.Reset();
  EXPECT_TRUE(WaitForEvents(-1, &event, 0).TimedOut);
}

}  // namespace
}  // namespace orvex
