// TLS on both socket classes, in one process: the bytes that go in come out
// unchanged, in pieces of any size, and the waits mean "TLS has data", not
// "the socket has bytes". The certificates are made with the openssl command.
#include "platform/tls_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "base/exceptions.h"
#include "platform/listen_socket.h"
#include "platform/socket.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

class TlsSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "the openssl command makes the certificates";
    const std::string d = dir.Path().string();
    WriteFile(dir / "server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    const std::string commands =
        "cd " + d +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.crt"
        " -subj /CN=ca -days 2"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out "
        "server.csr"
        " -subj /CN=server"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2"
        " -extfile server.ext -out server.crt";
    ASSERT_EQ(std::system(("(" + commands + ") >/dev/null 2>&1").c_str()), 0);
    chmod((dir / "server.key").c_str(), 0600);
    TTlsServerOptions server;
    server.CertFile = dir / "server.crt";
    server.KeyFile = dir / "server.key";
    serverTls = MakeTlsServerContext(server);
    TTlsClientOptions client;
    client.CAFile = dir / "ca.crt";
    clientTls = MakeTlsClientContext(client);
    listen.Open("127.0.0.1", 0);
  }
  void TearDown() override {
    if (peer.joinable()) peer.join();
  }
  // Serves one TLS connection on its own thread with Body.
  template <class F>
  void Serve(F Body) {
    peer = std::thread([this, Body] {
      TServerSocket socket = listen.Accept(10000);
      ASSERT_TRUE(socket.IsOpen());
      ASSERT_EQ(socket.StartTls(serverTls, 10000, nullptr), TTlsStart::tsReady);
      Body(socket);
    });
  }
  TClientSocket Connect(const std::string& Host = "127.0.0.1") {
    TClientSocket client;
    client.Connect(Host, listen.LocalPort());
    client.StartTls(clientTls, Host, 10000);
    return client;
  }

  ScopedTempDir dir;
  TTlsContextPtr serverTls, clientTls;
  TListenSocket listen;
  std::thread peer;
};

TEST_F(TlsSocketTest, BytesTravelUnchangedBothWaysInPiecesOfAnySize) {
  std::string payload(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(5);
  for (char& c : payload) c = static_cast<char>(random());
  Serve([&](TServerSocket& socket) {
    // Echo in small, odd pieces: the records do not follow the reads.
    std::string got;
    char buffer[7777];
    while (got.size() < payload.size()) {
      ASSERT_EQ(socket.WaitReadable(10000), TWaitOutcome::woReady);
      std::size_t n = socket.Receive(buffer, std::min(sizeof buffer, payload.size() - got.size()));
      ASSERT_GT(n, 0u);
      got.append(buffer, n);
    }
    socket.SendAll(got.data(), got.size(), 10000);
    socket.Close();
  });
  TClientSocket client = Connect();
  EXPECT_TRUE(client.IsTls());
  EXPECT_FALSE(client.WaitReadable(0)) << "nothing was sent yet";
  EXPECT_FALSE(client.Stale());
  client.Send(payload.data(), payload.size());
  std::string back(payload.size(), '\0');
  std::size_t at = 0;
  while (at < back.size()) {
    ASSERT_TRUE(client.WaitReadable(10000));
    std::size_t n = client.Receive(back.data() + at, back.size() - at);
    ASSERT_GT(n, 0u);
    at += n;
  }
  EXPECT_TRUE(back == payload);
  // The server has closed: the end of the stream, readable at once.
  ASSERT_TRUE(client.WaitReadable(10000));
  char byte;
  EXPECT_EQ(client.Receive(&byte, 1), 0u);
  EXPECT_TRUE(client.Stale());
}

TEST_F(TlsSocketTest, AWaitTimesOutUntilDataArrives) {
  // The server sends nothing for a while after the handshake: the client's
  // wait must time out rather than report the socket readable.
  Serve([&](TServerSocket& socket) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    socket.SendAll("ok", 2, 10000);
    ASSERT_EQ(socket.WaitReadable(10000), TWaitOutcome::woReady);  // the client's close
  });
  TClientSocket client = Connect();
  EXPECT_FALSE(client.WaitReadable(100));
  ASSERT_TRUE(client.WaitReadable(10000));
  char got[2];
  ASSERT_EQ(client.Receive(got, 2), 2u);
  EXPECT_EQ(std::string(got, 2), "ok");
  EXPECT_FALSE(client.WaitReadable(0));
  client.Close();
}

TEST_F(TlsSocketTest, AHostNameIsCheckedAgainstTheCertificatesNames) {
  Serve([&](TServerSocket& socket) {
    socket.SendAll("ok", 2, 10000);
    socket.WaitReadable(10000);
  });
  // "localhost" may resolve to ::1 first, where nothing listens: the
  // connect tries the next address.
  TClientSocket client = Connect("localhost");
  ASSERT_TRUE(client.WaitReadable(10000));
  char got[2];
  EXPECT_EQ(client.Receive(got, 2), 2u);
}

TEST_F(TlsSocketTest, APlainClientIsToldApartBeforeAnyTlsIsSpoken) {
  peer = std::thread([this] {
    TServerSocket socket = listen.Accept(10000);
    ASSERT_TRUE(socket.IsOpen());
    EXPECT_EQ(socket.StartTls(serverTls, 10000, nullptr), TTlsStart::tsNotTls);
    // Nothing of the client's bytes was taken.
    char got[4];
    ASSERT_EQ(socket.WaitReadable(10000), TWaitOutcome::woReady);
    EXPECT_EQ(socket.Receive(got, 4), 4u);
    EXPECT_EQ(std::string(got, 4), std::string("\x02\xDA\x00\x00", 4));
  });
  TClientSocket client;
  client.Connect("127.0.0.1", listen.LocalPort());
  client.Send("\x02\xDA\x00\x00", 4);
  peer.join();
}

}  // namespace
}  // namespace orvex
