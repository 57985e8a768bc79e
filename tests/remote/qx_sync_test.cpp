// The sync client against an in-process fake sync server: what it sends, how
// failures reach the caller, and that a failed call closes the connection.
#include "remote/qx_sync.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "com/byte_array.h"
#include "com/error_info.h"
#include "remote/sync_serv_disp.h"
#include "support/fake_sync_peer.h"

namespace orvex {
namespace {

using test::FakeSyncPeer;
using test::Le32;
using test::PeerReply;
using test::PeerRequest;

// The class id the client must ask for; the peer logs it after "create ", and the error for a
// reply without an object must contain it.
const std::string kClass = "{45A879B4-80B3-469B-9E07-FF1C56FF9803}";

std::map<std::string, FakeSyncPeer::Catalogue> OneCatalogue() {
  return {{"CAT", {"master=CAT\r\npriority=5\r\n", "LIST TEXT\r\n", {{"a.txt", "abc"}}}}};
}

// The message a failed operation recorded, after checking it failed.
std::string FailureText(HRESULT Code) {
  EXPECT_TRUE(Failed(Code));
  try {
    SafeCallCheck(Code);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// A connection whose transports give up reading after one second.
class QuickConnection : public TSocketConnection {
 protected:
  // The one second passed here is the figure the TimeOut case expects in its message, so the two
  // must change together.
  class QuickTransport : public TSocketTransport {
   public:
    QuickTransport() : TSocketTransport(1) {}
  };
  // Only the transport's class differs here: the settings are still checked first, and the new
  // object is configured before it is handed out.
  ITransportPtr CreateTransport() override {
    CheckSettings();
    auto t = std::make_shared<QuickTransport>();
    ConfigureTransport(*t);
    return t;
  }
};

// Opens the connection by hand so that it can be a QuickConnection. Host and callback choice are
// set before SetConnected, and the connection is already open when its ownership moves into the
// client.
std::shared_ptr<TQXSync> QuickClient(const std::string& Address) {
  auto c = std::make_unique<QuickConnection>();
  c->SetHost(Address);
  c->SetSupportCallbacks(false);
  c->SetConnected(true);
  return std::make_shared<TQXSync>(std::move(c));
}

// The inner block decides when the client dies. client and source share one object, and leaving
// the block drops both, which releases the server's object and closes the socket; the last two log
// lines come from that, so the peer has to outlive the block.
TEST(TQXSyncTest, ForwardsTheFourOperationsByDispatchId) {
  FakeSyncPeer peer(OneCatalogue());
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  {
    auto client = std::make_shared<TQXSync>(peer.Address());
    ISyncSourcePtr source = client;
    std::string settings;
    ASSERT_EQ(source->ExchangeSettings("master=CAT\r\nlist=x.md5\r\n", settings), S_OK);
    EXPECT_EQ(settings, "master=CAT\r\npriority=5\r\n");
    Variant list;
    ASSERT_EQ(source->GetData("", list), S_OK);
    std::string text;
    ByteArrayToString(list, text);
    EXPECT_EQ(text, "LIST TEXT\r\n");
    Variant missing;
    ASSERT_EQ(source->GetData("none.txt", missing), S_OK);  // not a failure here
    EXPECT_TRUE(missing.IsNull());
    EXPECT_EQ(source->PutData("up.txt", MakeByteArray(std::string_view("xyz"))), S_OK);
    Variant queried;
    EXPECT_EQ(source->QueryData("q", queried), S_OK);
  }
  // Closing is the last line the peer logs, so after this wait the log is complete and can be
  // compared as a whole.
  ASSERT_TRUE(peer.WaitForLine("closed"));
  EXPECT_EQ(peer.Log(), (std::vector<std::string>{
                            "create " + kClass,
                            "invoke 1 master=CAT\r\nlist=x.md5\r\n",
                            "invoke 2 ",
                            "invoke 2 none.txt",
                            "invoke 3 up.txt|<3 bytes>",  // name first in call order
                            "invoke 4 q",
                            "free 0",
                            "closed",
                        }));
}

// S_FALSE is a success code in COM, so the exact values are compared; a Failed() test could not
// tell yes from no.
TEST(TQXSyncTest, SupportsErrorInfoForItsInterfaces) {
  FakeSyncPeer peer(OneCatalogue());
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  TQXSync client(peer.Address());
  EXPECT_EQ(client.InterfaceSupportsErrorInfo(IID_ISyncSource), S_OK);
  EXPECT_EQ(client.InterfaceSupportsErrorInfo(IID_IUnknown), S_OK);
  EXPECT_EQ(client.InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

// Failures the server reports in a complete reply: the text reaches the
// caller and the connection stays in use.
struct ServerFailureCase {
  const char* Name;
  PeerReply Reply;
};

class TQXSyncServerFailure : public testing::TestWithParam<ServerFailureCase> {};

TEST_P(TQXSyncServerFailure, ReachesTheCallerAndKeepsTheConnection) {
  // N counts the peer's requests from 0: creating the object is 0, ExchangeSettings is 1, the
  // first GetData is 2 and gets the scripted reply. nullopt leaves the others, including the
  // repeated GetData, to the peer's normal answer.
  FakeSyncPeer peer(OneCatalogue(), [](const PeerRequest&, int N) -> std::optional<PeerReply> {
    if (N == 2) return GetParam().Reply;
    return std::nullopt;
  });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  TQXSync client(peer.Address());
  std::string settings;
  ASSERT_EQ(client.ExchangeSettings("master=CAT\r\n", settings), S_OK);
  Variant data;
  EXPECT_EQ(FailureText(client.GetData("a.txt", data)), "Файл слишком велик для передачи");
  EXPECT_TRUE(client.Usable());
  ASSERT_EQ(client.GetData("a.txt", data), S_OK);
  EXPECT_EQ(ByteArrayBytes(data).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TQXSyncServerFailure,
    testing::Values(ServerFailureCase{"ErrorReply", PeerReply::Error("Файл слишком велик для передачи")},
                    ServerFailureCase{"DispatchException",
                                      PeerReply::DispatchException("Файл слишком велик для передачи")}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Failures without a complete reply: a clear error, then the connection is
// closed and every later call says so, so a late reply is never taken for
// the answer to another request.
struct BrokenCallCase {
  const char* Name;
  PeerReply Reply;
  const char* Expected;  // part of the first error
  // Set where the scripted reply ends with the peer dropping the connection itself; the test then
  // does not wait for the peer to log the client's close.
  bool PeerHangsUp = false;
};

class TQXSyncBrokenCall : public testing::TestWithParam<BrokenCallCase> {};

TEST_P(TQXSyncBrokenCall, ClosesTheConnectionAndFailsLaterCalls) {
  // Request 0 creates the object and must succeed for a client to exist. No settings are exchanged
  // here, so request 1 is already the first GetData.
  FakeSyncPeer peer(OneCatalogue(), [](const PeerRequest&, int N) -> std::optional<PeerReply> {
    if (N == 1) return GetParam().Reply;
    return std::nullopt;
  });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto client = QuickClient(peer.Address());
  Variant data;
  auto start = std::chrono::steady_clock::now();
  std::string first = FailureText(client->GetData("a.txt", data));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(first.find(GetParam().Expected), std::string::npos) << first;
  EXPECT_FALSE(client->Usable());
  // The client closed its end (unless the peer went first).
  if (!GetParam().PeerHangsUp) {
    EXPECT_TRUE(peer.WaitForLine("closed"));
  }
  // The later text must contain the whole first error, so a caller who sees just this failure
  // still learns the cause.
  std::string later = FailureText(client->GetData("a.txt", data));
  EXPECT_NE(later.find("закрыто после ошибки"), std::string::npos) << later;
  EXPECT_NE(later.find(first), std::string::npos) << later;
}

// A block is a tag, a length and that many bytes. 0xFFFFFFF0 read as a signed 32-bit length is
// -16. ClosedMidPayload promises 64 bytes and sends one before the peer hangs up. TruncatedValue
// has a matching length, 6 = 4 + 2, but its contents break off early, so reading the block
// succeeds and decoding it must fail. WrongAction is complete too, but carries 0xDB04, the tag of
// this suite's create-object replies, in answer to an invoke.
INSTANTIATE_TEST_SUITE_P(
    Replies, TQXSyncBrokenCall,
    testing::Values(
        BrokenCallCase{"TimeOut", PeerReply::Silent(), "Таймаут ожидания чтения данных из сокета (1 сек)"},
        BrokenCallCase{"BadTag", PeerReply::Raw(Le32(0x1234) + Le32(0)), "Неверный пакет"},
        BrokenCallCase{"NegativeLength", PeerReply::Raw(Le32(0xDB02) + Le32(0xFFFFFFF0)), "Неверный пакет"},
        BrokenCallCase{"ClosedMidPayload", PeerReply::Raw(Le32(0xDB02) + Le32(64) + "\x03", true),
                       "Ошибка чтения", true},
        BrokenCallCase{"HungUp", PeerReply::HangUp(), "Ошибка чтения", true},
        BrokenCallCase{"TruncatedValue",
                       PeerReply::Raw(Le32(0xDB02) + Le32(6) + Le32(3) + std::string(2, '\0')), ""},
        BrokenCallCase{"WrongAction", PeerReply::Raw(Le32(0xDB04) + Le32(8) + Le32(3) + Le32(0)), ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TQXSyncTest, NoticesThatTheServerClosedAnIdleConnection) {
  FakeSyncPeer peer(OneCatalogue(), [](const PeerRequest&, int N) -> std::optional<PeerReply> {
    // The object is made, then the server gives the connection up.
    if (N == 0) return PeerReply::Raw(Le32(0xDB04) + Le32(8) + Le32(VT_DISPATCH) + Le32(0), true);
    return std::nullopt;
  });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  TQXSync client(peer.Address());
  ASSERT_TRUE(peer.WaitForLine("hung up"));
  // The client may notice the close a little after the peer logs it, so Usable is polled, at most
  // 500 times 10 ms, about five seconds.
  for (int i = 0; i < 500 && client.Usable(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(client.Usable());
}

TEST(TQXSyncTest, ARefusedCreateObjectFailsTheConstructorAndClosesTheSocket) {
  FakeSyncPeer peer(OneCatalogue(), [](const PeerRequest&, int N) -> std::optional<PeerReply> {
    if (N == 0) return PeerReply::Error("Нет доступа к объекту");
    return std::nullopt;
  });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  try {
    TQXSync client(peer.Address());
    FAIL() << "constructed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Нет доступа к объекту");
  }
  EXPECT_TRUE(peer.WaitForLine("closed"));
  // There is no "free" line because the server never handed out an object. The socket still has to
  // be closed by the failing constructor, since the caller gets no client to close.
  EXPECT_EQ(peer.Log(), (std::vector<std::string>{"create " + kClass, "closed"}));
}

TEST(TQXSyncTest, ACreateObjectReplyWithoutAnObjectFailsClearly) {
  FakeSyncPeer peer(OneCatalogue(), [](const PeerRequest&, int N) -> std::optional<PeerReply> {
    // The tag is the one a create-object reply carries, but the value is the integer 7, so the
    // failure must come from checking the value itself.
    if (N == 0) return PeerReply::Block(0xDB04, {Variant(std::int32_t(7))});
    return std::nullopt;
  });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  try {
    TQXSync client(peer.Address());
    FAIL() << "constructed";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(kClass), std::string::npos) << e.Message();
  }
}

TEST(TQXSyncTest, TheAddressIsTakenWhole) {
  // A port suffix makes the name unresolvable; nothing is reinterpreted.
  try {
    TQXSync client("127.0.0.1:211");
    FAIL() << "constructed";
  } catch (const ESocketConnectionError& e) {
    EXPECT_NE(e.Message().find("127.0.0.1:211"), std::string::npos) << e.Message();
  }
  try {
    TQXSync client("");
    FAIL() << "constructed";
  } catch (const ESocketConnectionError& e) {
    EXPECT_EQ(e.Message(), kTextNoAddress);
  }
}

}  // namespace
}  // namespace orvex
