#include "server/server_connection.h"

#include <algorithm>
#include <cstring>

#include "base/exceptions.h"
#include "base/format.h"
#include "log/log.h"
#include "net/block_reader.h"
#include "net/interpreter.h"
#include "server/server_texts.h"
#include "util/log_text.h"

namespace orvex {

namespace {

// How long a refused TLS client may take to read the alert.
constexpr int kTlsDrainMs = 2000;

// The serving interpreter of one client: its object table is bounded.
class TClientInterpreter : public TDataBlockInterpreter {
 public:
  using TDataBlockInterpreter::TDataBlockInterpreter;

 protected:
  std::int32_t StoreObject(const Variant& Value) override {
    int live = 0;
    if (Objects().IsArray())
      for (const Variant& slot : Objects().Array().Items()) live += slot.IsEmpty() ? 0 : 1;
    if (live >= kMaxObjectsPerClient) throw Exception(Format(kTextTooManyObjects, {kMaxObjectsPerClient}));
    return TDataBlockInterpreter::StoreObject(Value);
  }
};

// A failure that ends the connection: the stream can no longer be trusted.
class EConnectionEnd : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace

TServerConnection::TServerConnection(TServerSocket Socket, std::shared_ptr<TServerContext> Context,
                                     int IdleMs, int HandshakeMs)
    : FSocket(std::move(Socket)),
      FContext(std::move(Context)),
      FIdleMs(IdleMs),
      FHandshakeMs(HandshakeMs),
      FHandshakeDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(HandshakeMs)),
      FPeer(FSocket.Peer().Text()) {}

TServerConnection::~TServerConnection() = default;

void TServerConnection::Abort() { FSocket.Abort(); }

bool TServerConnection::Evict() {
  int stage = stSilent;
  if (!FStage.compare_exchange_strong(stage, stEvicted)) return stage == stEvicted;
  FSocket.Abort();
  return true;
}

int TServerConnection::WaitLimitMs() const {
  if (FStage != stSilent) return FIdleMs;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FHandshakeDeadline -
                                                                    std::chrono::steady_clock::now())
                  .count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, FIdleMs));
}

IDataBlockPtr TServerConnection::Deliver(const IDataBlockPtr& Data, [[maybe_unused]] bool WaitForResult) {
  std::uint8_t* raw = Data->RawBuffer();
  std::size_t size = static_cast<std::size_t>(Data->HeaderSize()) + Data->PayloadSize();
  try {
    FSocket.SendAll(raw, size, FIdleMs);
  } catch (const Exception& e) {
    throw EConnectionEnd(e.Message());
  }
  return nullptr;
}

void TServerConnection::SendError(const std::string& Text) {
  // An error reply by hand: the interpreter may not be usable any more.
  TDataBlockInterpreter encoder(nullptr, {});
  IDataBlockPtr reply = NewDataBlock();
  encoder.EncodeValue(*reply, Variant(Text));
  reply->SetTag(ResultMarker | acError);
  Deliver(reply, false);
}

void TServerConnection::ReadExactly(void* Data, std::size_t Count) {
  auto* bytes = static_cast<std::uint8_t*>(Data);
  while (Count > 0) {
    if (FSocket.WaitReadable(WaitLimitMs()) == TWaitOutcome::woTimedOut) {
      if (FStage == stSilent) throw EConnectionEnd(Format(kTextNoRequest, {FHandshakeMs / 1000}));
      throw EConnectionEnd(Format(kTextStalled, {FIdleMs / 1000}));
    }
    std::size_t n = FSocket.Receive(bytes, Count);
    if (n == 0) throw EConnectionEnd(kTextClosedMidBlock);
    bytes += n;
    Count -= n;
  }
}

TServerConnection::TReadOutcome TServerConnection::ReadBlock(IDataBlockPtr& Block) {
  switch (FSocket.WaitReadable(WaitLimitMs(), FContext->Stop)) {
    case TWaitOutcome::woTimedOut:
      return FStage == stSilent ? TReadOutcome::roHandshake : TReadOutcome::roIdle;
    case TWaitOutcome::woStopped:
      return TReadOutcome::roStopped;
    case TWaitOutcome::woReady:
      break;
  }
  std::uint8_t header[kBlockHeaderSize];
  std::size_t first = FSocket.Receive(header, sizeof header);
  if (first == 0) return TReadOutcome::roClosed;
  FBusy = true;
  try {
    Block = ReadDataBlock([this](std::uint8_t* Data, std::size_t Count) { ReadExactly(Data, Count); },
                          kMaxRequestLength, header, first);
  } catch (const EInvalidBlock& e) {
    SendError(e.Message());
    throw EConnectionEnd(e.Message());
  }
  int stage = stSilent;
  FStage.compare_exchange_strong(stage, stWorking);
  return stage == stEvicted ? TReadOutcome::roStopped : TReadOutcome::roBlock;
}

bool TServerConnection::StartTls() {
  TTlsStart start;
  try {
    start = FSocket.StartTls(FContext->Tls, WaitLimitMs(), FContext->Stop);  // within "handshake"
  } catch (const Exception& e) {
    // The text may quote the peer's certificate.
    FContext->Refusals.Log(FPeer, Format(kTextTlsFailed, {FPeer, EscapeForLog(e.Message())}));
    // The alert that says why is on its way: let the client read it.
    FSocket.CloseAfterDrain(kTlsDrainMs);
    return false;
  }
  if (start == TTlsStart::tsNotTls) {
    // Nothing secret goes out in the clear: only the reason of the refusal,
    // so that a plain client fails with a text that says what to change.
    FContext->Refusals.Log(FPeer, Format(kTextPlainRefused, {FPeer}));
    SendRefusal(kTextTlsOnly);
    return false;
  }
  if (start == TTlsStart::tsGone) {
    FSocket.Close();
    return false;
  }
  return true;
}

void TServerConnection::Run() {
  LogFmt(kTextConnected, {FPeer}, kLogTrace);
  if (FContext->Tls && !StartTls()) return;
  // The interpreter must not own its connection: a no-op deleter.
  ISendDataBlockPtr sender(static_cast<ISendDataBlock*>(this), [](ISendDataBlock*) {});
  std::unique_ptr<TDataBlockInterpreter> interpreter =
      std::make_unique<TClientInterpreter>(sender, "Sockets");
  TRequestContext context;
  context.Peer = FPeer;
  for (;;) {
    IDataBlockPtr block;
    TReadOutcome outcome;
    std::string failure;
    try {
      outcome = ReadBlock(block);
    } catch (const Exception& e) {
      failure = Format(kTextBadBlock, {FPeer, EscapeForLog(e.Message())});
    } catch (const std::exception& e) {
      failure = Format(kTextBroken, {FPeer, EscapeForLog(e.what())});
    }
    // An evicted connection's waits fail at once; say why instead.
    if (FStage == stEvicted) {
      LogFmt(kTextEvicted, {FPeer});
      break;
    }
    if (!failure.empty()) {
      LogMsg(failure);
      break;
    }
    if (outcome == TReadOutcome::roIdle) {
      LogFmt(kTextIdleClosed, {FPeer, FIdleMs / 1000});
      break;
    }
    if (outcome == TReadOutcome::roHandshake) {
      LogFmt(kTextHandshakeClosed, {FPeer, FHandshakeMs / 1000});
      break;
    }
    if (outcome != TReadOutcome::roBlock) {
      LogFmt(kTextDisconnected, {FPeer}, kLogTrace);
      break;
    }
    std::uint32_t tag = block->Tag();
    if (IsReplyTag(tag) && ActionOf(tag) != acError) {
      LogFmt(kTextIgnoredReply, {FPeer, tag});
      FBusy = false;
      continue;
    }
    bool end = false;
    TRequestContext::Current() = &context;
    try {
      interpreter->Interpret(block);
    } catch (const EConnectionEnd& e) {
      LogFmt(kTextBroken, {FPeer, EscapeForLog(e.Message())});
      end = true;
    } catch (const Exception& e) {
      // Only an error reply of the client gets here: it is answered by nothing.
      LogFmt(kTextPeerError, {FPeer, EscapeForLog(e.Message())});
    } catch (const std::exception& e) {
      LogFmt(kTextBroken, {FPeer, EscapeForLog(e.what())});
      end = true;
    }
    TRequestContext::Current() = nullptr;
    context.Lease.Reset();
    FBusy = false;
    if (end) break;
  }
  // The objects go before the socket closes, each with its own lease.
  interpreter.reset();
  if (!context.Catalogue.empty())
    LogFmt(kTextSummary,
           {FPeer, context.Catalogue, context.FilesServed, std::to_string(context.BytesServed)});
  FSocket.Close();
}

void TServerConnection::Refuse(const std::string& Text) {
  // A TLS client reads the refusal inside TLS.
  FIdleMs = std::min(FIdleMs, 2000);
  if (FContext->Tls && !StartTls()) return;
  SendRefusal(Text);
}

void TServerConnection::SendRefusal(std::string_view Text) {
  try {
    // Take the client's first request, so that closing with unread data
    // does not reset the connection before the reply is read.
    IDataBlockPtr block;
    int idle = FIdleMs;
    FIdleMs = std::min(FIdleMs, 2000);
    std::uint8_t header[kBlockHeaderSize];
    if (FSocket.WaitReadable(FIdleMs) == TWaitOutcome::woReady) {
      std::size_t first = FSocket.Receive(header, sizeof header);
      if (first > 0) {
        ReadExactly(header + first, sizeof header - first);
        auto length = static_cast<std::int32_t>(LoadLE32(header + 4));
        std::uint8_t sink[4096];
        for (std::int32_t left = length; left > 0 && left <= (1 << 20);) {
          std::size_t n = std::min<std::size_t>(sizeof sink, static_cast<std::size_t>(left));
          ReadExactly(sink, n);
          left -= static_cast<std::int32_t>(n);
        }
      }
    }
    SendError(std::string(Text));
    FIdleMs = idle;
  } catch (const std::exception&) {
    // The client is gone already: nothing to tell it.
  }
  FSocket.Close();
}

}  // namespace orvex
