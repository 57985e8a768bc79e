#include "net/block_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/format.h"
#include "net/net_texts.h"

namespace orvex {

IDataBlockPtr ReadDataBlock(const TReadExactly& ReadExactly, std::int32_t MaxLength, const std::uint8_t* Have,
                            std::size_t HaveCount, std::int32_t Expected) {
  std::uint8_t header[kBlockHeaderSize];
  HaveCount = std::min<std::size_t>(HaveCount, kBlockHeaderSize);
  if (HaveCount > 0) std::memcpy(header, Have, HaveCount);
  // The tag first: a peer that speaks something else is told so even when
  // it sends fewer than 8 bytes.
  if (HaveCount < 4) ReadExactly(header + HaveCount, 4 - HaveCount);
  const std::uint32_t tag = LoadLE32(header);
  if (!IsAcceptedTag(tag)) throw EInvalidBlock(InvalidPacketText(Format(kTextBadTag, {tag})), true);
  if (HaveCount < kBlockHeaderSize) {
    std::size_t from = std::max<std::size_t>(HaveCount, 4);
    ReadExactly(header + from, kBlockHeaderSize - from);
  }
  const auto length = static_cast<std::int32_t>(LoadLE32(header + 4));
  if (length < 0 || length > kMaxPayloadLength)
    throw EInvalidBlock(InvalidPacketText(Format(kTextBadLength, {length})), false);
  if (length > MaxLength)
    throw EInvalidBlock(InvalidPacketText(Format(kTextTooLong, {length, MaxLength})), false);

  IDataBlockPtr block = NewDataBlock();
  block->SetTag(tag);
  // Beyond what was expected the buffer grows with what arrives, never more
  // than it already holds ahead of it; doubling keeps the copies of a large
  // block linear.
  const std::int64_t first = std::max<std::int64_t>(kPayloadReserveStep, Expected);
  std::int64_t received = 0;
  while (received < length) {
    std::int64_t reserve = std::min<std::int64_t>(length, std::max<std::int64_t>(first, received * 2));
    block->SetPayloadSize(static_cast<std::int32_t>(reserve));
    ReadExactly(block->RawBuffer() + kBlockHeaderSize + received,
                static_cast<std::size_t>(reserve - received));
    received = reserve;
  }
  return block;
}

}  // namespace orvex
