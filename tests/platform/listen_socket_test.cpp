#include "platform/listen_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/socket.h"
#include "util/exceptions.h"

namespace orvex {
namespace {

TPeerAddress Addr(const char* Text) {
  TPeerAddress a;
  EXPECT_TRUE(TPeerAddress::Parse(Text, a)) << Text;
  return a;
}

TEST(TAllowList, MatchesAddressesAndNetworks) {
  struct Row {
    const char* List;
    const char* Peer;
    bool Allowed;
  } rows[] = {
      {"127.0.0.0/8;::1", "127.0.0.1", true},
      {"127.0.0.0/8;::1", "127.255.1.2", true},
      {"127.0.0.0/8;::1", "::1", true},
      {"127.0.0.0/8;::1", "10.0.0.1", false},
      {"127.0.0.0/8", "::ffff:127.0.0.5", true},  // mapped IPv4 is IPv4
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"192.168.0.0/23", "192.168.1.200", true},
      {"192.168.0.0/23", "192.168.2.1", false},
      {"10.0.0.0/8, fd00::/8 172.16.0.0/12", "172.31.255.255", true},
      {"10.0.0.0/8, fd00::/8 172.16.0.0/12", "fd12::1", true},
      {"10.0.0.0/8, fd00::/8 172.16.0.0/12", "fe80::1", false},
      {"any", "8.8.8.8", true},
      {"any", "2001:db8::1", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // an IPv4 rule never admits IPv6
      {"", "127.0.0.1", false},
  };
  for (const Row& row : rows) {
    TAllowList list = TAllowList::Parse(row.List);
    EXPECT_EQ(list.Allows(Addr(row.Peer)), row.Allowed) << row.List << " / " << row.Peer;
  }
}

TEST(TAllowList, RejectsMalformedEntries) {
  for (const char* bad : {"10.0.0.0/33", "::1/129", "localhost", "10.0.0/8", "1.2.3.4/", "1.2.3.4/x"}) {
    EXPECT_THROW(TAllowList::Parse(bad), Exception) << bad;
  }
}

TEST(TAllowList, LoopbackIsTheDefault) {
  TAllowList list = TAllowList::Loopback();
  EXPECT_TRUE(list.Allows(Addr("127.0.0.1")));
  EXPECT_TRUE(list.Allows(Addr("::1")));
  EXPECT_FALSE(list.Allows(Addr("192.168.1.1")));
}

TEST(TListenSocket, AcceptsAndExchangesBytes) {
  TListenSocket listen;
  listen.Open("127.0.0.1", 0);
  ASSERT_GT(listen.LocalPort(), 0);
  std::thread client([port = listen.LocalPort()] {
    TClientSocket socket;
    socket.Connect("127.0.0.1", port);
    socket.Send("ping", 4);
    char reply[4];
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
  client.join();
}

TEST(TListenSocket, AcceptEndsOnTimeOutAndOnStop) {
  TListenSocket listen;
  listen.Open("127.0.0.1", 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(listen.Accept(50).IsOpen());
  TStopEvent stop;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Set();
  });
  EXPECT_FALSE(listen.Accept(10000, &stop).IsOpen());
  setter.join();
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
  TListenSocket listen;
  listen.Open("127.0.0.1", 0);
  TClientSocket client;
  client.Connect("127.0.0.1", listen.LocalPort());
  TServerSocket peer = listen.Accept(5000);
  ASSERT_TRUE(peer.IsOpen());
  EXPECT_EQ(peer.WaitReadable(20), TWaitOutcome::woTimedOut);
  TStopEvent stop;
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

TEST(TServerSocket, SendToAPeerThatReadsNothingTimesOut) {
  TListenSocket listen;
  listen.Open("127.0.0.1", 0);
  TClientSocket client;
  client.Connect("127.0.0.1", listen.LocalPort());
  TServerSocket peer = listen.Accept(5000);
  std::string big(64 << 20, 'x');  // more than the socket buffers hold
  try {
    peer.SendAll(big.data(), big.size(), 200);
    FAIL() << "the send should time out";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Code(), ETIMEDOUT);
  }
}

}  // namespace
}  // namespace orvex
