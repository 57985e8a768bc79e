#include "net/data_block.h"

#include <algorithm>
#include <cstring>

#include "base/exceptions.h"
#include "base/format.h"
#include "net/net_texts.h"

namespace orvex {

const TGUID IID_IDataBlock{0xCA6564C2, 0x4683, 0x11D1, {0x88, 0xD4, 0x00, 0xA0, 0x24, 0x8E, 0x50, 0x91}};

std::string InvalidPacketText(std::string_view Detail) {
  if (Detail.empty()) return std::string(kTextInvalidDataPacket);
  return Format("%s: %s", {kTextInvalidDataPacket, Detail});
}

// --- TBlockStream.

void TBlockStream::SetPosition(std::int64_t P) { FPosition = std::clamp<std::int64_t>(P, 0, Size()); }

std::size_t TBlockStream::Read(void* Bytes, std::size_t Count) {
  std::size_t n = std::min<std::size_t>(Count, static_cast<std::size_t>(Size() - FPosition));
  if (n) std::memcpy(Bytes, FBuffer.data() + FPosition, n);
  FPosition += static_cast<std::int64_t>(n);
  return n;
}

void TBlockStream::Write(const void* Bytes, std::size_t Count) {
  if (!Count) return;
  if (static_cast<std::uint64_t>(FPosition) + Count > std::uint64_t(kMaxPayloadLength) + kBlockHeaderSize)
    throw Exception(InvalidPacketText(kTextBlockTooLong));
  if (static_cast<std::size_t>(FPosition) + Count > FBuffer.size()) FBuffer.resize(FPosition + Count);
  std::memcpy(FBuffer.data() + FPosition, Bytes, Count);
  FPosition += static_cast<std::int64_t>(Count);
}

void TBlockStream::SetSize(std::int64_t NewSize) {
  if (NewSize > std::int64_t(kMaxPayloadLength) + kBlockHeaderSize)
    throw Exception(InvalidPacketText(kTextBlockTooLong));
  FBuffer.resize(static_cast<std::size_t>(std::max<std::int64_t>(NewSize, kBlockHeaderSize)), 0);
  FPosition = std::min(FPosition, Size());
}

// --- TDataBlock.
//
// The buffer always holds the 8 header bytes; the length field in it is
// stamped only when the whole block is handed out (RawBuffer, AsStream), so a
// received block shows its announced length only after that.

TDataBlock::TDataBlock() { Reset(); }

int TDataBlock::HeaderSize() { return kBlockHeaderSize; }

void TDataBlock::StampLength() { StoreLE32(FData.data() + 4, static_cast<std::uint32_t>(PayloadSize())); }

std::uint8_t* TDataBlock::RawBuffer() {
  StampLength();
  return FData.data();
}

int TDataBlock::PayloadSize() { return static_cast<int>(FData.size() - kBlockHeaderSize); }

void TDataBlock::SetPayloadSize(int N) {
  if (N < 0 || N > kMaxPayloadLength)
    throw Exception(InvalidPacketText(Format(kTextBlockLengthRange, {N, kMaxPayloadLength})));
  FData.resize(static_cast<std::size_t>(N) + kBlockHeaderSize, 0);
}

TBlockStream& TDataBlock::AsStream() {
  StampLength();
  FStream.SetPosition(0);
  return FStream;
}

std::uint32_t TDataBlock::Tag() { return LoadLE32(FData.data()); }

void TDataBlock::SetTag(std::uint32_t Value) { StoreLE32(FData.data(), Value); }

void TDataBlock::Reset() {
  FData.resize(kBlockHeaderSize, 0);
  FReadAt = kBlockHeaderSize;
  FWriteAt = kBlockHeaderSize;
}

int TDataBlock::Append(const void* Bytes, int Count) {
  if (Count <= 0) return 0;
  std::size_t end = FWriteAt + static_cast<std::size_t>(Count);
  if (end - kBlockHeaderSize > static_cast<std::size_t>(kMaxPayloadLength))
    throw Exception(InvalidPacketText(Format(kTextBlockLongerThan, {kMaxPayloadLength})));
  if (end > FData.size()) {
    // Geometric growth keeps many small appends linear overall.
    if (end > FData.capacity()) FData.reserve(std::max(end, FData.capacity() * 2));
    FData.resize(end);
  }
  std::memcpy(FData.data() + FWriteAt, Bytes, static_cast<std::size_t>(Count));
  FWriteAt = end;
  return Count;
}

int TDataBlock::Take(void* Bytes, int Count) {
  if (Count <= 0 || FReadAt >= FData.size()) return 0;
  std::size_t n = std::min(static_cast<std::size_t>(Count), FData.size() - FReadAt);
  std::memcpy(Bytes, FData.data() + FReadAt, n);
  FReadAt += n;
  return static_cast<int>(n);
}

bool TDataBlock::TakeTail(std::vector<std::uint8_t>& Bytes, std::size_t Count) {
  if (Count != Remaining()) return false;
  // Small values are cheaper to copy; a tail no bigger than what precedes it
  // would save nothing, since the part kept must be copied instead.
  if (Count < kTakeTailMinBytes || Count < FReadAt) return false;
  std::vector<std::uint8_t> kept(FData.begin(), FData.begin() + static_cast<std::ptrdiff_t>(FReadAt));
  Bytes = std::move(FData);
  // In place: the pages are already there, so nothing new is touched.
  std::memmove(Bytes.data(), Bytes.data() + FReadAt, Count);
  Bytes.resize(Count);
  FData = std::move(kept);  // same member, so FStream still refers to it
  FWriteAt = std::min(FWriteAt, FData.size());
  FReadAt = FData.size();
  return true;
}

void TDataBlock::DetachBuffer() { FDetached = true; }

// LoadFrom: the tag must be accepted; with Check the length field must
// describe exactly the bytes given, without it the given bytes count. The
// payload goes to the write position (8 for a new or reset block).
int TDataBlock::LoadFrom(const void* Bytes, int Total, bool Check) {
  const auto* p = static_cast<const std::uint8_t*>(Bytes);
  if (Total < kBlockHeaderSize || !p)
    throw Exception(InvalidPacketText(Format(kTextBlockShorterThanHeader, {Total})));
  std::uint32_t tag = LoadLE32(p);
  if (!IsAcceptedTag(tag)) throw Exception(InvalidPacketText(Format(kTextBlockBadSignature, {tag})));
  SetTag(tag);
  auto length = static_cast<std::int32_t>(LoadLE32(p + 4));
  int payload = Total - kBlockHeaderSize;
  if (Check && length != payload)
    throw Exception(InvalidPacketText(Format(kTextBlockLengthMismatch, {length, payload})));
  SetPayloadSize(payload);
  if (payload > 0) Append(p + kBlockHeaderSize, payload);
  return length;
}

std::size_t BytesLeft(IDataBlock& Data) {
  if (auto* block = dynamic_cast<TDataBlock*>(&Data)) return block->Remaining();
  return static_cast<std::size_t>(Data.PayloadSize());
}

IDataBlockPtr NewDataBlock() { return std::make_shared<TDataBlock>(); }

}  // namespace orvex
