/*
 * Drives a socket transport against scripted peers on the loopback interface and checks what goes
 * over the wire, which error each broken reply raises and when a wait ends. A test starts a peer
 * with a script, skips itself if the peer could not start, opens a transport to the peer's
 * address, sends a request and reads the reply. Both directions use the same frame: a four-byte
 * tag, a four-byte payload length, both little-endian, then the payload. Scripts that answer read
 * the whole request first, so the byte counts they wait for must match what the test sends.
 */
#include "net/socket_transport.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "com/class_registry.h"
#include "net/data_block_format.h"
#include "support/fake_peer.h"
#include "support/fake_sync_peer.h"

namespace orvex {
namespace {

using test::FakePeer;
using test::Le32;
using test::PeerConnection;

// Every peer listens on a loopback address of its own, port 211.
constexpr int kPort = 211;

// A transport whose reads give up after one second (the program's wait is
// 1200 seconds).
class QuickTransport : public TSocketTransport {
 public:
  QuickTransport() : TSocketTransport(1) {}
};

// Address and port must be set before SetOpen(true), which connects with them. Quick is for tests
// where the peer breaks off or stalls: a wait that goes wrong then ends after a second instead of
// twenty minutes.
std::shared_ptr<TSocketTransport> OpenTo(const std::string& Address, bool Quick = false) {
  std::shared_ptr<TSocketTransport> t =
      Quick ? std::make_shared<QuickTransport>() : std::make_shared<TSocketTransport>();
  t->SetAddress(Address);
  t->SetPort(kPort);
  t->SetOpen(true);
  return t;
}

// With no payload the block is its eight-byte header alone, which is why most scripts below read
// exactly 8 bytes.
IDataBlockPtr Request(std::uint32_t Tag, std::string_view Payload = {}) {
  IDataBlockPtr b = NewDataBlock();
  if (!Payload.empty()) b->Append(Payload.data(), static_cast<int>(Payload.size()));
  b->SetTag(Tag);
  return b;
}

std::string Payload(const IDataBlockPtr& B) {
  // RawBuffer starts at the header, so the payload begins 8 bytes in.
  return std::string(reinterpret_cast<const char*>(B->RawBuffer()) + 8,
                     static_cast<std::size_t>(B->PayloadSize()));
}

TEST(TSocketTransport, SendsOneBlockAndReadsTheReply) {
  std::string seen;
  FakePeer peer(kPort, [&](PeerConnection& c) {
    // 8 header bytes and the 3 of "abc".
    if (!c.ReadExact(seen, 11)) return;
    // The reply's header arrives in two pieces, its payload in three.
    std::string reply = Le32(0xDB02) + Le32(5) + "hello";
    // The value at is where a piece starts and next is where it ends: 0-3, 3-8, 8-9, 9-11 and
    // 11-13, where 13 is the 8 header bytes plus "hello". The first cut falls inside the tag, so
    // the reader has to put even the header together from parts.
    for (std::size_t at : {0, 3, 8, 9, 11}) {
      std::size_t next = at == 0 ? 3 : at == 3 ? 8 : at == 8 ? 9 : at == 9 ? 11 : 13;
      c.Write(reply.substr(at, next - at));
      // TCP may join writes that follow each other closely; the pause makes it likely that the
      // reader meets them one by one.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Holding the connection open keeps an end of stream out of this test.
    c.WaitClosed();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = OpenTo(peer.Address());
  // The result counts header and payload: 8 + 3.
  EXPECT_EQ(t->SendBlock(Request(0xDA02, "abc")), 11);
  IDataBlockPtr reply = t->ReceiveBlock(true, 0);
  ASSERT_TRUE(reply);
  // The length 11 is needed because the literal holds zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(seen, std::string("\x02\xDA\0\0\x03\0\0\0abc", 11));
  EXPECT_EQ(reply->Tag(), 0xDB02u);
  EXPECT_EQ(Payload(reply), "hello");
}

TEST(TSocketTransport, PollingAnIdleSocketReturnsNoBlock) {
  FakePeer peer(kPort, [](PeerConnection& c) { c.WaitClosed(); });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = OpenTo(peer.Address());
  // With false for the wait, an idle connection gives null rather than an error. This transport
  // has the full time-out, so a read that waited by mistake would be plain to see.
  EXPECT_EQ(t->ReceiveBlock(false, 0), nullptr);
  EXPECT_TRUE(t->IsOpen());
}

// Broken replies: each is a clear error, never a crash or a hang.
struct BrokenReplyCase {
  const char* Name;
  std::string Bytes;
  bool SocketError;      // ESocketConnectionError (else a plain Exception)
  std::string Expected;  // part of the message
};

class TSocketTransportBrokenReply : public testing::TestWithParam<BrokenReplyCase> {};

TEST_P(TSocketTransportBrokenReply, FailsWithAClearError) {
  const BrokenReplyCase& c = GetParam();
  FakePeer peer(kPort, [&](PeerConnection& p) {
    std::string request;
    // The request is taken in before the close, because closing a TCP socket with unread data can
    // reset the connection, and the client would then not see a normal end of stream.
    if (!p.ReadExact(request, 8)) return;
    p.Write(c.Bytes);
    p.Close();  // the end of the stream follows the broken bytes
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = OpenTo(peer.Address(), true);
  t->SendBlock(Request(0xDA02));
  // The handler for the specific class stands first, since catch clauses are tried in order. Each
  // handler also checks the expected kind, so the right text in the wrong exception class still
  // fails.
  try {
    t->ReceiveBlock(true, 0);
    FAIL() << "no error";
  } catch (const ESocketConnectionError& e) {
    EXPECT_TRUE(c.SocketError) << e.Message();
    EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
  } catch (const Exception& e) {
    EXPECT_FALSE(c.SocketError) << e.Message();
    EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
  }
}

// BadTag has a complete header, so only its tag can be at fault. 0xFFFFFFFF is -1 as a signed
// length; 0x7FFFFFFF is 8 more than the 2 GiB - 9 limit, the size of the header. The closed cases
// stop after 9 of 100 payload bytes, after 5 of 8 header bytes, and before the first byte. Names
// become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Replies, TSocketTransportBrokenReply,
    testing::Values(
        BrokenReplyCase{"BadTag", Le32(0x0002) + Le32(0), false, InvalidPacketText()},
        BrokenReplyCase{"NegativeLength", Le32(0xDB02) + Le32(0xFFFFFFFF), true, InvalidPacketText()},
        BrokenReplyCase{"OversizedLength", Le32(0xDB02) + Le32(0x7FFFFFFF), true, InvalidPacketText()},
        BrokenReplyCase{"ClosedMidPayload", Le32(0xDB02) + Le32(100) + "only part", true,
                        std::string(kTextSocketRead)},
        BrokenReplyCase{"ClosedMidHeader", Le32(0xDB02) + "\x05", true, std::string(kTextSocketRead)},
        BrokenReplyCase{"ClosedBeforeReply", "", true, std::string(kTextSocketRead)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TSocketTransport, ALargeAnnouncedLengthReservesNoMemoryAhead) {
  // 2 GiB - 9 announced, 3 bytes sent, then the end of the stream: the read
  // fails quickly and without allocating the announced size.
  FakePeer peer(kPort, [](PeerConnection& p) {
    std::string request;
    if (!p.ReadExact(request, 8)) return;
    p.Write(Le32(0xDB02) + Le32(kMaxPayloadLength) + "abc");
    p.Close();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = OpenTo(peer.Address(), true);
  t->SendBlock(Request(0xDA02));
  EXPECT_THROW(t->ReceiveBlock(true, 0), ESocketConnectionError);
}

TEST(TSocketTransport, ABlockLongerThanOneReserveStepArrivesWhole) {
  // A step and a few bytes: the buffer grows across a step boundary, and
  // every byte must land in its place.
  const std::size_t length = static_cast<std::size_t>(kPayloadReserveStep) + 5;
  std::string payload(length, '\0');
  // The period is 251, not 256, so bytes that land a power of two away from their place do not
  // match by chance.
  for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(i % 251);
  FakePeer peer(kPort, [&](PeerConnection& p) {
    std::string request;
    if (!p.ReadExact(request, 8)) return;
    p.Write(Le32(0xDB02) + Le32(static_cast<std::uint32_t>(length)) + payload);
    p.WaitClosed();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = OpenTo(peer.Address());
  t->SendBlock(Request(0xDA02));
  IDataBlockPtr reply = t->ReceiveBlock(true, 0);
  ASSERT_TRUE(reply);
  ASSERT_EQ(static_cast<std::size_t>(reply->PayloadSize()), length);
  // Compared inside EXPECT_TRUE so that a failure does not print both long strings.
  EXPECT_TRUE(Payload(reply) == payload);
}

TEST(TSocketTransport, TimesOutWithTheReadTimeoutText) {
  // The peer neither answers nor closes, so only the timer can end the wait.
  FakePeer peer(kPort, [](PeerConnection& p) { p.WaitClosed(); });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = OpenTo(peer.Address(), true);
  t->SendBlock(Request(0xDA02));
  auto start = std::chrono::steady_clock::now();
  try {
    t->ReceiveBlock(true, 0);
    FAIL() << "no time-out";
  } catch (const ESocketConnectionError& e) {
    EXPECT_EQ(e.Message(), "Таймаут ожидания чтения данных из сокета (1 сек)");
  }
  // Ample room above one second for a busy machine, yet far below the default wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(t->IsOpen());  // only its owner closes it
}

TEST(TSocketTransport, AStalledPayloadTimesOutToo) {
  FakePeer peer(kPort, [](PeerConnection& p) {
    std::string request;
    if (!p.ReadExact(request, 8)) return;
    // The header is complete and 3 of 10 payload bytes follow, so the time-out has to hold during
    // the payload as well.
    p.Write(Le32(0xDB02) + Le32(10) + "abc");
    p.WaitClosed();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = OpenTo(peer.Address(), true);
  t->SendBlock(Request(0xDA02));
  EXPECT_THROW(t->ReceiveBlock(true, 0), ESocketConnectionError);
}

TEST(TSocketTransport, ASlowButMovingReplyIsWaitedFor) {
  // Each piece comes within the one-second time-out, the whole takes two.
  FakePeer peer(kPort, [](PeerConnection& p) {
    std::string request;
    if (!p.ReadExact(request, 8)) return;
    p.Write(Le32(0xDB02) + Le32(5));
    for (char c : std::string("slow!")) {
      // Five pauses of 400 ms make 2 seconds. A single one-second limit for the whole reply would
      // run out before the third byte, at 1200 ms; the wait has to start afresh when data arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      p.Write(std::string(1, c));
    }
    p.WaitClosed();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = OpenTo(peer.Address(), true);
  t->SendBlock(Request(0xDA02));
  IDataBlockPtr reply = t->ReceiveBlock(true, 0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Payload(reply), "slow!");
}

// A transport that swallows its I/O failures.
class ForgivingTransport : public TSocketTransport {
 public:
  ForgivingTransport() : TSocketTransport(1) {}
  std::vector<std::string> Seen;

 protected:
  // Returning true marks the failure as handled, and ReceiveBlock then returns null instead of
  // throwing.
  bool HandleIoError(const Exception& E) override {
    Seen.push_back(E.Message());
    return true;
  }
};

TEST(TSocketTransport, HandleIoErrorMaySwallowAFailure) {
  FakePeer peer(kPort, [](PeerConnection& p) {
    std::string request;
    if (p.ReadExact(request, 8)) p.Write(Le32(0xDB02) + Le32(10) + "abc");
    p.Close();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = std::make_shared<ForgivingTransport>();
  t->SetAddress(peer.Address());
  t->SetPort(kPort);
  t->SetOpen(true);
  t->SendBlock(Request(0xDA02));
  EXPECT_EQ(t->ReceiveBlock(true, 0), nullptr);
  // One broken read must be reported once, not again at each level it passes through.
  ASSERT_EQ(t->Seen.size(), 1u);
  EXPECT_EQ(t->Seen[0], kTextSocketRead);
}

TEST(TSocketTransport, TheProgramWaitsTwentyMinutes) {
  TSocketTransport t;
  EXPECT_EQ(t.ReadTimeout(), 1200);
}

TEST(TSocketTransport, RefusesToOpenWithoutAddressOrHost) {
  TSocketTransport t;
  t.SetPort(kPort);
  try {
    t.SetOpen(true);
    FAIL();
  } catch (const ESocketConnectionError& e) {
    EXPECT_EQ(e.Message(), kTextNoAddress);
  }
  EXPECT_FALSE(t.IsOpen());
  EXPECT_EQ(t.SendBlock(Request(0xDA02)), 0);  // closed: nothing sent
  // Returns at once although waiting is asked for: a closed transport has nothing to wait on.
  EXPECT_EQ(t.ReceiveBlock(true, 0), nullptr);
}

// An intercept that marks every block it sees.
class MarkingIntercept : public IDataIntercept {
 public:
  // Sets a bit above the low 16 that the tag uses, so 0xDB02 turns into 0x1DB02 and stays
  // recognisable.
  void ProcessIncoming(const IDataBlockPtr& Data) override { Data->SetTag(Data->Tag() | 0x10000); }
  // Makes the payload one byte longer, which shows whether the length sent is the one after the
  // intercept has run.
  void ProcessOutgoing(const IDataBlockPtr& Data) override { Data->Append("!", 1); }
};

TEST(TSocketTransport, PassesBlocksThroughTheIntercept) {
  const TGUID id{0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
  int made = 0;
  TScopedClassRegistration reg({id,
                                "Test.Intercept",
                                [&] {
                                  ++made;
                                  return std::make_shared<MarkingIntercept>();
                                },
                                {},
                                false});
  std::string seen;
  FakePeer peer(kPort, [&](PeerConnection& p) {
    // 8 header bytes and the "!" that the intercept adds to an empty payload.
    if (p.ReadExact(seen, 9)) p.Write(Le32(0xDB02) + Le32(0));
    p.WaitClosed();
  });
  if (!peer.Ok()) GTEST_SKIP() << test::PeerSkipReason(peer);
  auto t = std::make_shared<TSocketTransport>();
  t->SetAddress(peer.Address());
  t->SetPort(kPort);
  t->SetInterceptClassId(GUIDToString(id));
  t->SetOpen(true);
  t->SendBlock(Request(0xDA02));
  IDataBlockPtr reply = t->ReceiveBlock(true, 0);
  // Past the four tag bytes come the length, 1 and no longer 0, and the added byte.
  EXPECT_EQ(seen.substr(4), std::string("\x01\0\0\0!", 5));
  EXPECT_EQ(reply->Tag(), 0x1DB02u);
  EXPECT_EQ(made, 1);  // made once, on first use
}

TEST(TSocketTransport, AnInterceptThatNamesNothingIsTriedOnce) {
  TSocketTransport t;
  t.SetInterceptClassId("{2C2B9B01-1F0B-439D-9026-9025664A0310}");
  EXPECT_FALSE(t.EnsureIntercept());
  // Registering it now changes nothing: the attempt was made.
  const TGUID id = StringToGUID("{2C2B9B01-1F0B-439D-9026-9025664A0310}");
  // Same id, now with a working factory, so a second false can only come from the remembered
  // attempt.
  TScopedClassRegistration reg({id, "", [] { return std::make_shared<MarkingIntercept>(); }, {}, false});
  EXPECT_FALSE(t.EnsureIntercept());
}

}  // namespace
}  // namespace orvex
