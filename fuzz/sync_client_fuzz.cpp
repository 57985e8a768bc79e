// Fuzzes the sync client with whatever a server might send: the input is the
// whole byte stream of the server's side of one connection, after which the
// server closes. The client makes its object and calls the four operations;
// it never crashes or hangs, and once a call has closed its connection every
// later call fails too.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/exceptions.h"
#include "com/byte_array.h"
#include "com/error_info.h"
#include "remote/qx_sync.h"

namespace {

using namespace orvex;

std::mutex gLock;
std::string gStream;  // what the server sends next
int gPort = 0;

// A loopback server on an ephemeral port: per connection it sends gStream,
// ends its side and drains what the client sends until it closes.
void Serve(int Listen) {
  for (;;) {
    int c = ::accept(Listen, nullptr, nullptr);
    if (c < 0) continue;
    std::string bytes;
    {
      std::lock_guard<std::mutex> guard(gLock);
      bytes = gStream;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::shutdown(c, SHUT_WR);
    char sink[4096];
    pollfd p{c, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0 && ::recv(c, sink, sizeof sink, 0) > 0) {
    }
    ::close(c);
  }
}

void StartServer() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::abort();
  }
  gPort = ntohs(addr.sin_port);
  std::thread(Serve, fd).detach();
}

// A connection whose reads give up after a second (a stream that ends early
// is noticed at once anyway: the server closes).
class QuickConnection : public TSocketConnection {
  class QuickTransport : public TSocketTransport {
   public:
    QuickTransport() : TSocketTransport(1) {}
  };

 protected:
  ITransportPtr CreateTransport() override {
    CheckSettings();
    auto t = std::make_shared<QuickTransport>();
    ConfigureTransport(*t);
    return t;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static bool started = (StartServer(), true);
  (void)started;
  {
    std::lock_guard<std::mutex> guard(gLock);
    gStream.assign(reinterpret_cast<const char*>(Data), Size);
  }
  auto connection = std::make_unique<QuickConnection>();
  connection->SetHost("127.0.0.1");
  connection->SetPort(gPort);
  connection->SetSupportCallbacks(false);
  try {
    connection->SetConnected(true);
  } catch (const Exception&) {
    return 0;
  }
  std::shared_ptr<TQXSync> client;
  try {
    client = std::make_shared<TQXSync>(std::move(connection));
  } catch (const Exception&) {
    return 0;
  }
  std::string settings;
  Variant data;
  // Each call's result is judged with the client's state right after it:
  // once a call has closed the connection, no later call may succeed.
  const std::function<HRESULT()> calls[] = {
      [&] { return client->ExchangeSettings("master=CAT\r\nlist=x.md5\r\n", settings); },
      [&] { return client->GetData("", data); },
      [&] { return client->GetData("a.txt", data); },
      [&] { return client->PutData("b.txt", MakeByteArray(std::string_view("xyz"))); },
      [&] { return client->QueryData("c", data); },
  };
  bool closed = false;
  for (const auto& call : calls) {
    HRESULT code = call();
    if (closed && Succeeded(code)) std::abort();
    if (Failed(code)) {
      GetErrorInfo();
      // A failure the server reported in a complete reply keeps the
      // connection (even when the server has meanwhile ended its side, its
      // remaining replies are still read); only a failed exchange closes it.
      closed = closed || !client->Connection().Connected();
    }
  }
  return 0;
}
