#include "net/socket_transport.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "com/class_registry.h"
#include "net/block_reader.h"
#include "net/net_texts.h"

namespace orvex {

namespace {

// The longest reply this client asks for in the ordinary course (a ranged
// read's largest piece, 16 MiB, with its framing) is read into a buffer of
// its size at once: growing it as the bytes arrive would copy and touch it
// about twice over.
constexpr std::int32_t kExpectedReplyLength = (16 << 20) + (64 << 10);

}  // namespace

const TGUID IID_ITransport{0xCA6564C1, 0x4683, 0x11D1, {0x88, 0xD4, 0x00, 0xA0, 0x24, 0x8E, 0x50, 0x91}};
const TGUID IID_IDataIntercept{0xB249776B, 0xE429, 0x11D1, {0xAA, 0xA4, 0x00, 0xC0, 0x4F, 0xA3, 0x5C, 0xFA}};

TSocketTransport::TSocketTransport() : TSocketTransport(kReadTimeoutSeconds) {}

TSocketTransport::TSocketTransport(int ReadTimeoutSeconds) : FReadTimeout(ReadTimeoutSeconds) {}

TSocketTransport::~TSocketTransport() {
  FIntercept.reset();
  FClient.Close();
}

int TSocketTransport::EventHandle() {
  // The socket itself is the event: it turns readable when bytes or the end
  // of the stream arrive, and reading clears it.
  FEvent = FClient.IsOpen();
  return FClient.Handle();
}

bool TSocketTransport::IsOpen() { return FClient.IsOpen(); }

void TSocketTransport::SetOpen(bool Value) {
  if (Value == IsOpen()) return;
  if (Value) {
    if (FAddress.empty() && FHost.empty()) throw ESocketConnectionError(kTextNoAddress);
    // The address wins when both are set; the same text also serves the TLS handshake below.
    const std::string& host = FAddress.empty() ? FHost : FAddress;
    FClient.Connect(host, FPort);
    if (FTls) FClient.StartTls(FTls, host, TimeoutSeconds() * 1000);
  } else {
    FClient.Close();
    FEvent = false;
  }
}

// Zero or less falls back to the default of 1200 seconds.
int TSocketTransport::TimeoutSeconds() const { return FReadTimeout > 0 ? FReadTimeout : kReadTimeoutSeconds; }

void TSocketTransport::WaitForBytes(int TimeoutMs) {
  if (!FClient.WaitReadable(TimeoutMs)) {
    throw ESocketConnectionError(Format(kTextReadTimeout, {TimeoutSeconds()}));
  }
}

std::intptr_t TSocketTransport::SendBlock(const IDataBlockPtr& Data) {
  if (!FClient.IsOpen()) return 0;
  // Must come before RawBuffer: the intercept may change the payload's size, and the length word
  // has to match what is sent. It stands outside the try, so its own failures bypass
  // HandleIoError.
  InterceptOutgoing(Data);
  try {
    std::uint8_t* bytes = Data->RawBuffer();  // stamps the length word
    // Header and payload go out together: a header of 8 and a payload of 20 make one send of 28
    // bytes.
    return static_cast<std::intptr_t>(
        FClient.Send(bytes, static_cast<std::size_t>(Data->HeaderSize()) + Data->PayloadSize()));
  } catch (const Exception& e) {
    if (!HandleIoError(e)) throw;
    return 0;
  }
}

IDataBlockPtr TSocketTransport::ReceiveBlock(bool WaitForInput, [[maybe_unused]] std::intptr_t Context) {
  if (!FClient.IsOpen()) return nullptr;
  IDataBlockPtr block;
  try {
    block = ReadBlock(WaitForInput);
  } catch (const Exception& e) {
    if (!HandleIoError(e)) throw;
    return nullptr;
  }
  // Reached only with a complete block; null here means that no input was waiting.
  if (block) InterceptIncoming(block);
  return block;
}

IDataBlockPtr TSocketTransport::ReadBlock(bool WaitForInput) {
  if (!WaitForInput) {
    if (!FClient.WaitReadable(0)) return nullptr;
  } else {
    WaitForBytes(TimeoutSeconds() * 1000);
  }
  try {
    return ReadDataBlock([this](std::uint8_t* Data, std::size_t Count) { ReadExact(Data, Count); },
                         kMaxPayloadLength, nullptr, 0, kExpectedReplyLength);
  } catch (const EInvalidBlock& e) {
    // A bad tag is no ESocketConnectionError: the connection works, the
    // peer speaks something else. A bad length leaves the stream unusable.
    if (e.TagFault()) throw Exception(e.Message());
    throw ESocketConnectionError(e.Message());
  }
}

void TSocketTransport::ReadExact(std::uint8_t* Data, std::size_t Count) {
  // A block may arrive in pieces; each piece waits at most the time-out.
  while (Count > 0) {
    // Each piece gets the full time-out anew, so a slow block may take longer than that in total.
    WaitForBytes(TimeoutSeconds() * 1000);
    std::size_t n = FClient.Receive(Data, Count);
    // The end of the stream also makes the socket readable, and then the receive returns 0.
    if (n == 0) throw ESocketConnectionError(kTextSocketRead);
    // If 3 bytes of an 8-byte header arrive, the next round asks for 5 at offset 3.
    Data += n;
    Count -= n;
  }
}

bool TSocketTransport::EnsureIntercept() {
  if (!FIntercept && !FInterceptClassId.empty() && !FInterceptTried) {
    // Set before the attempt, so a class that cannot be created is not tried again for every
    // block.
    FInterceptTried = true;
    try {
      if (auto id = TryStringToGUID(FInterceptClassId)) {
        FIntercept = QueryInterface<IDataIntercept>(TClassRegistry::Instance().CreateObject(*id));
      }
    } catch (const std::exception&) {
      // No intercept: blocks travel unchanged.
      FIntercept.reset();
    }
  }
  return FIntercept != nullptr;
}

void TSocketTransport::InterceptIncoming(const IDataBlockPtr& Data) {
  if (EnsureIntercept()) FIntercept->ProcessIncoming(Data);
}

void TSocketTransport::InterceptOutgoing(const IDataBlockPtr& Data) {
  if (EnsureIntercept()) FIntercept->ProcessOutgoing(Data);
}

// False makes SendBlock and ReceiveBlock rethrow; an override returning true turns the failure
// into 0 or a null block.
bool TSocketTransport::HandleIoError(const Exception&) { return false; }

}  // namespace orvex
