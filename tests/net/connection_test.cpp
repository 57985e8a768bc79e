// The connection component: its settings and their rules, direct mode, thread
// mode with a call of the peer served while a request waits, the bounded
// close, the broker, and the server list.
#include "net/socket_connection.h"

#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com/dispatch.h"
#include "net/data_block_format.h"
#include "net/data_dispatch.h"
#include "support/fake_sync_peer.h"

namespace orvex {
namespace {

using test::FakePeer;
using test::PeerConnection;
using test::PeerRequest;
using test::ReadPeerBlock;
using test::WritePeerBlock;

// The peers in this file react to the action of a create request and do not look at the class it
// names, so this string has to suit the client side only.
const char* const kClass = "{45A879B4-80B3-469B-9E07-FF1C56FF9803}";

TEST(TSocketConnectionTest, AddressAndHostReplaceEachOther) {
  TSocketConnection c;
  // Read before any setter runs, so these are the defaults. The fake peers listen on the same port
  // 211, which is why the tests leave the port alone.
  EXPECT_EQ(c.Port(), 211);
  EXPECT_TRUE(c.SupportCallbacks());
  c.SetAddress("10.1.2.3");
  c.SetHost("server.example");
  EXPECT_EQ(c.Address(), "");
  EXPECT_EQ(c.Host(), "server.example");
  // Setting the address a second time shows that the replacement works in both directions: the
  // host stored just above is now the one that goes.
  c.SetAddress("10.1.2.3");
  EXPECT_EQ(c.Host(), "");
  c.SetHost("");  // an empty host leaves the address
  EXPECT_EQ(c.Address(), "10.1.2.3");
}

TEST(TSocketConnectionTest, NoAddressFailsBeforeAnySocket) {
  // The check has to fire inside SetConnected in both modes. Thread mode reports a failed connect
  // later, through ProcessMessages, but a missing address is known before any thread is needed.
  for (bool callbacks : {false, true}) {
    TSocketConnection c;
    c.SetSupportCallbacks(callbacks);
    try {
      c.SetConnected(true);
      FAIL() << "connected";
    } catch (const ESocketConnectionError& e) {
      EXPECT_EQ(e.Message(), kTextNoAddress);
    }
    EXPECT_FALSE(c.Connected());
  }
}

TEST(TSocketConnectionTest, DirectModeDeliversOnTheCallersThread) {
  // The script answers create and invoke requests and reads everything else silently. It runs
  // until ReadPeerBlock returns false.
  FakePeer peer(211, [](PeerConnection& p) {
    PeerRequest r;
    while (ReadPeerBlock(p, r)) {
      if (ActionOf(r.Tag) == acCreateObject) WritePeerBlock(p, 0xDB04, {Variant(IDispatchPtr())});
      // 0xDB01 is the error reply: one text value in place of the status and result that 0xDB02
      // would carry.
      if (ActionOf(r.Tag) == acInvoke) WritePeerBlock(p, 0xDB01, {Variant("Метод недоступен")});
    }
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  TSocketConnection c;
  c.SetHost(peer.Address());
  c.SetSupportCallbacks(false);
  c.SetConnected(true);
  EXPECT_TRUE(c.Connected());
  IDispatchPtr object = c.CreateRemoteObject(kClass);
  // Not waiting: the block goes out, nothing is readable yet.
  IDataBlockPtr free = NewDataBlock();
  // 0xDA05 is the free-object action, which the peer script leaves unanswered. The null below
  // therefore does not depend on how fast the peer is.
  free->SetTag(0xDA05);
  EXPECT_EQ(c.Deliver(free, false), nullptr);
  // An error reply is the peer's text.
  try {
    DispCall(object, 1, DISPATCH_METHOD, {});
    FAIL() << "no error";
  } catch (const EPeerError& e) {
    EXPECT_EQ(e.Message(), "Метод недоступен");
  }
  EXPECT_TRUE(c.Connected());  // a complete reply leaves the connection up
  // Switching modes while connected disconnects first.
  c.SetSupportCallbacks(true);
  EXPECT_FALSE(c.Connected());
}

// A local object the peer calls back.
class CallbackObject : public IDispatch {
 public:
  HRESULT GetTypeInfoCount(unsigned& Count) override {
    Count = 0;
    return S_OK;
  }
  // The peer calls this object by dispatch id 5 directly, so type information and name lookup are
  // not needed.
  HRESULT GetTypeInfo(unsigned, std::uint32_t, IUnknownPtr&) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const TGUID&, const std::vector<std::string>&, std::uint32_t,
                        std::vector<TDispID>&) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(TDispID DispID, const TGUID&, std::uint32_t, std::uint16_t, TDispParams&, Variant* VarResult,
                 TExcepInfo*, unsigned*) override {
    // Calls and Thread are written without a lock. That fits because the call is expected on the
    // thread that later reads them; serving it elsewhere would need synchronization here.
    Calls.push_back(DispID);
    Thread = std::this_thread::get_id();
    if (VarResult) *VarResult = Variant("from the client");
    return S_OK;
  }
  std::vector<TDispID> Calls;
  std::thread::id Thread;
};

TEST(TSocketConnectionTest, ThreadModeServesACallOfThePeerWhileARequestWaits) {
  // Declared before the peer because the script writes to it by reference: locals are destroyed in
  // reverse order, so the peer goes first.
  std::string calledBack;
  FakePeer peer(211, [&](PeerConnection& p) {
    PeerRequest r;
    // The script insists on one exact order of blocks. Anything unexpected ends it early, and the
    // client then misses the reply it waits for.
    if (!ReadPeerBlock(p, r) || ActionOf(r.Tag) != acCreateObject) return;
    WritePeerBlock(p, 0xDB04, {Variant(IDispatchPtr())});
    if (!ReadPeerBlock(p, r) || ActionOf(r.Tag) != acInvoke) return;
    // The argument is the client's object: call it before answering.
    auto proxy = std::dynamic_pointer_cast<TDataDispatch>(r.CallArgs().at(0).AsDispatch());
    if (!proxy) return;
    // An invoke carries the object index, the dispatch id, the flags, a boolean, the argument
    // count and one more integer, followed by the arguments. Here that is the client's object,
    // member 5, a method call and no arguments.
    WritePeerBlock(p, 0xDA02,
                   {Variant(proxy->Index()), Variant(5), Variant(1), Variant(true), Variant(0), Variant(0)});
    PeerRequest answer;
    // The client's own invoke is still unanswered at this point, so this block must be its reply
    // to the nested call. Value 0 is the status and value 1 the result.
    if (!ReadPeerBlock(p, answer) || answer.Tag != 0xDB02) return;
    calledBack = answer.Values.at(1).AsString();
    // This answers the outer invoke: status 0, then a text that contains the callback's result,
    // which proves that the nested call finished first.
    WritePeerBlock(p, 0xDB02, {Variant(0), Variant("peer got: " + calledBack)});
    p.WaitClosed();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto local = std::make_shared<CallbackObject>();
  TSocketConnection c;  // thread mode is the default
  c.SetHost(peer.Address());
  c.SetConnected(true);
  IDispatchPtr object = c.CreateRemoteObject(kClass);
  // DispCall blocks here while member 7 is pending. The peer's call of member 5 arrives meanwhile,
  // is served by local, and its text returns inside the outer result.
  Variant result = DispCall(object, 7, DISPATCH_METHOD, {Variant(IDispatchPtr(local))});
  EXPECT_EQ(result.AsString(), "peer got: from the client");
  EXPECT_EQ(local->Calls, std::vector<TDispID>{5});
  EXPECT_EQ(local->Thread, std::this_thread::get_id());  // served on the component's thread
  // Releasing a proxy sends a free request, so it is dropped while the connection is still up.
  object.reset();
  c.SetConnected(false);
  EXPECT_FALSE(c.Connected());
}

TEST(TSocketConnectionTest, ThreadModeReportsAConnectFailureLater) {
  TSocketConnection c;
  c.SetAddress("127.0.7.3");  // nothing listens there
  c.SetConnected(true);       // the thread is running; the connect happens in it
  bool raised = false;
  // The failure happens in the thread and is raised here by ProcessMessages. Polling 500 times
  // with 10 ms pauses gives it about five seconds.
  for (int i = 0; i < 500 && !raised; ++i) {
    try {
      c.ProcessMessages();
    } catch (const ESocketConnectionError&) {
      raised = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(raised);
  // The error may arrive before the component counts as disconnected, so this is polled
  // separately. There is no catch here: a second exception would fail the test.
  for (int i = 0; i < 500 && c.Connected(); ++i) {
    c.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(c.Connected());
}

// A transport that takes a long time to close, for the bound on closing.
class SlowToCloseTransport : public ITransport {
 public:
  int EventHandle() override { return -1; }
  bool IsOpen() override { return FOpen; }
  void SetOpen(bool Value) override {
    // The sleep comes before the flag changes, so IsOpen still says true during the 1500 ms.
    // Closing a transport that is not open takes no time.
    if (!Value && FOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    FOpen = Value;
  }
  IDataBlockPtr ReceiveBlock(bool, std::intptr_t) override { return nullptr; }
  std::intptr_t SendBlock(const IDataBlockPtr&) override { return 0; }

 private:
  // Atomic because the connection's thread and the test's thread may both reach the transport.
  std::atomic<bool> FOpen{false};
};

class QuickClosingConnection : public TStreamedConnection {
 public:
  // 200 ms is far below the transport's 1500 ms, so the bound expires before the close is done.
  QuickClosingConnection() { FCloseTimeoutMs = 200; }
  ~QuickClosingConnection() override {
    try {
      // Done here and not left to the base destructor, where the CreateTransport override would no
      // longer be in reach. Exceptions are swallowed because one that leaves a destructor ends the
      // program.
      SetConnected(false);
    } catch (...) {
    }
  }

 protected:
  ITransportPtr CreateTransport() override { return std::make_shared<SlowToCloseTransport>(); }
};

TEST(TStreamedConnectionTest, ClosingInThreadModeWaitsOnlyItsBound) {
  QuickClosingConnection c;
  c.SetConnected(true);
  EXPECT_TRUE(c.Connected());
  auto start = std::chrono::steady_clock::now();
  c.SetConnected(false);
  // 1200 ms lies between the 200 ms bound and the 1500 ms close: slow machines get some room, yet
  // waiting out the whole close would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  EXPECT_FALSE(c.Connected());
  // The thread ends on its own afterwards and frees itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
}

// A half-duplex transport (as a TLS session is) whose peer answers every
// request after a pause, in order; it records the most request bytes that
// were sent and not yet answered at one time.
class SlowAnsweringSharedTransport : public ITransport {
 public:
  SlowAnsweringSharedTransport() {
    // Always readable: a caller that waits on it only looks again.
    if (pipe(FReadable) == 0) (void)!write(FReadable[1], "x", 1);
  }
  ~SlowAnsweringSharedTransport() override {
    close(FReadable[0]);
    close(FReadable[1]);
  }
  int EventHandle() override { return FReadable[0]; }
  bool IsOpen() override { return FOpen; }
  void SetOpen(bool Value) override { FOpen = Value; }
  std::intptr_t SendBlock(const IDataBlockPtr& Data) override {
    std::lock_guard lock(FLock);
    const std::size_t bytes = static_cast<std::size_t>(Data->HeaderSize() + Data->PayloadSize());
    FSent.push_back({bytes, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)});
    FUnanswered += bytes;
    MostUnanswered = std::max(MostUnanswered, FUnanswered);
    return static_cast<std::intptr_t>(bytes);
  }
  // The oldest request's reply, once its pause is over.
  IDataBlockPtr ReceiveBlock(bool WaitForInput, std::intptr_t) override {
    std::unique_lock lock(FLock);
    if (FSent.empty()) return nullptr;
    const auto due = FSent.front().second;
    if (std::chrono::steady_clock::now() < due) {
      if (!WaitForInput) return nullptr;
      lock.unlock();
      std::this_thread::sleep_until(due);
      lock.lock();
    }
    FUnanswered -= FSent.front().first;
    FSent.pop_front();
    IDataBlockPtr reply = NewDataBlock();
    reply->SetTag(ResultMarker | acInvoke);
    reply->SetPayloadSize(0);
    return reply;
  }
  std::size_t MostUnanswered = 0;

 private:
  int FReadable[2] = {-1, -1};
  std::atomic<bool> FOpen{false};
  std::mutex FLock;
  std::deque<std::pair<std::size_t, std::chrono::steady_clock::time_point>> FSent;
  std::size_t FUnanswered = 0;
};

class SharedTransportConnection : public TStreamedConnection {
 public:
  explicit SharedTransportConnection(std::shared_ptr<SlowAnsweringSharedTransport> Transport)
      : FFake(std::move(Transport)) {
    SetSupportCallbacks(false);
  }

 protected:
  ITransportPtr CreateTransport() override { return FFake; }

 private:
  std::shared_ptr<SlowAnsweringSharedTransport> FFake;
};

// Over a half-duplex transport a sender that blocked while holding the
// connection would keep the readers from the replies the peer waits to send:
// the requests awaiting replies stay within a bound (one alone may exceed it).
TEST(TStreamedConnectionTest, APipelinedHalfDuplexConnectionBoundsTheRequestsAwaitingReplies) {
  auto transport = std::make_shared<SlowAnsweringSharedTransport>();
  SharedTransportConnection c(transport);
  c.SetConnected(true);
  c.SetPipelined(true);
  auto request = [](std::size_t Bytes) {
    IDataBlockPtr block = NewDataBlock();
    block->SetTag(CallMarker | acInvoke);
    block->SetPayloadSize(static_cast<int>(Bytes));
    return block;
  };
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 16; ++i)
    callers.emplace_back([&, i] {
      for (int k = 0; k < 4; ++k)
        if (c.Deliver(request(20000), true)) ++answered;
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(answered, 64);
  EXPECT_GT(transport->MostUnanswered, std::size_t(40000)) << "still pipelined";
  EXPECT_LE(transport->MostUnanswered, std::size_t(64) << 10);
  EXPECT_TRUE(c.Deliver(request(200000), true)) << "a request larger than the bound goes alone";
  c.SetConnected(false);
}

// A broker that offers computers in turn.
class ListBroker : public IObjectBroker {
 public:
  explicit ListBroker(std::vector<std::string> Computers) : FComputers(std::move(Computers)) {}
  std::string GetComputerForGUID(const TGUID&) override { return Next(); }
  std::string GetComputerForProgID(const std::string&) override { return Next(); }
  int GetPortForComputer(const std::string&) override { return 211; }
  // Reports keeps the order of the outcomes, so a test can check which computer was tried first as
  // well as how it ended.
  void SetConnectStatus(const std::string& Computer, bool Success) override {
    Reports.push_back(Computer + (Success ? " ok" : " failed"));
  }
  std::vector<std::string> Reports;

 private:
  // Hands out each list entry once. After the last one it returns an empty string, which is how
  // the connection learns that no computer is left.
  std::string Next() { return FAt < FComputers.size() ? FComputers[FAt++] : std::string(); }
  std::vector<std::string> FComputers;
  std::size_t FAt = 0;
};

TEST(TSocketConnectionTest, ABrokerIsAskedUntilAComputerAnswers) {
  FakePeer peer(211, [](PeerConnection& p) {
    PeerRequest r;
    while (ReadPeerBlock(p, r))
      if (ActionOf(r.Tag) == acCreateObject) WritePeerBlock(p, 0xDB04, {Variant(IDispatchPtr())});
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  // Nothing listens on the first address. The connect fails and is reported, the broker is asked
  // again, and the second entry leads to the peer.
  auto broker = std::make_shared<ListBroker>(std::vector<std::string>{"127.0.7.3", peer.Address()});
  TSocketConnection c;
  // Direct mode finishes the whole search inside SetConnected, so the results can be checked right
  // after it.
  c.SetSupportCallbacks(false);
  c.SetServerGUID(kClass);
  c.SetObjectBroker(broker);
  c.SetConnected(true);
  EXPECT_TRUE(c.Connected());
  // The test itself requests no object: with a server GUID set, connecting creates it, using the
  // peer's 0xDB04 reply.
  EXPECT_EQ(c.AppServer().VType(), VT_DISPATCH);
  EXPECT_EQ(c.Address(), peer.Address());  // three dots: an address
  EXPECT_EQ(broker->Reports, (std::vector<std::string>{"127.0.7.3 failed", peer.Address() + " ok"}));
}

TEST(TSocketConnectionTest, ABrokerWithNoComputerLeftEndsTheAttempt) {
  auto broker = std::make_shared<ListBroker>(std::vector<std::string>{"127.0.7.3"});
  TSocketConnection c;
  c.SetSupportCallbacks(false);
  c.SetServerGUID(kClass);
  c.SetObjectBroker(broker);
  // The first computer fails and the second question gets an empty name. That ends the attempt
  // with an exception and adds no second report.
  EXPECT_THROW(c.SetConnected(true), ESocketConnectionError);
  EXPECT_EQ(broker->Reports, std::vector<std::string>{"127.0.7.3 failed"});
}

TEST(TSocketConnectionTest, ListsTheServersOfThePeer) {
  FakePeer peer(211, [](PeerConnection& p) {
    PeerRequest r;
    if (!ReadPeerBlock(p, r) || r.Tag != 0xDA12) return;
    // The bounds are low 0 and high 1, both inclusive, hence the two elements counted below.
    TSafeArray names(VT_BSTR, {{0, 1}});
    names.Items()[0] = Variant("SyncServ.SyncServer");
    names.Items()[1] = Variant("Другой.Сервер");
    WritePeerBlock(p, 0xDB12, {Variant(std::move(names))});
    p.WaitClosed();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  TSocketConnection c;
  c.SetHost(peer.Address());
  c.SetSupportCallbacks(false);
  // SetConnected is not called: ListServers opens the connection itself, asks, and closes it
  // again.
  Variant list = c.ListServers();
  ASSERT_TRUE(list.IsArray());
  ASSERT_EQ(list.Array().ElementCount(), 2u);
  EXPECT_EQ(list.Array().Items()[1].AsString(), "Другой.Сервер");
  EXPECT_FALSE(c.Connected());  // opened for the question only
}

}  // namespace
}  // namespace orvex
