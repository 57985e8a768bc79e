#pragma once
// The data block wire format shared by the block object, the value codec,
// the interpreter and the socket transport. docs/protocol.md describes the
// byte layout in prose.
//
//   offset 0  u32 tag     marker (0xDA00 request, 0xDB00 reply) | action
//   offset 4  i32 length  payload bytes that follow (header not counted)
//   offset 8  payload     encoded values
//
// All integers little-endian, no padding, no trailer.

#include <cstddef>
#include <cstdint>

namespace orvex {

inline constexpr std::uint32_t CallMarker = 0xDA00;
inline constexpr std::uint32_t ResultMarker = 0xDB00;

inline constexpr int kBlockHeaderSize = 8;

// The largest payload a block may announce: the format's own limit (the
// length is a signed 32-bit count and the whole block must fit in one), so
// a single block still carries a file of up to kMaxPayloadLength - 64 bytes.
// Anything longer, and every negative length, is an invalid packet.
inline constexpr std::int32_t kMaxPayloadLength = 0x7FFFFFFF - kBlockHeaderSize;

// Limits of the value codec: a hostile peer can neither nest values deeply
// (recursion) nor make the decoder build more element variants than this
// per value (each costs far more memory than its 4 wire bytes).
inline constexpr int kMaxValueDepth = 32;
inline constexpr std::uint32_t kMaxArrayDims = 64;
inline constexpr std::size_t kMaxDecodedItems = 1u << 20;
// Arguments of one invoke request that the serving side accepts; the calls of
// this system pass one or two.
inline constexpr std::int32_t kMaxInvokeArgs = 4096;
// A raw array at the end of a block at least this long takes the block's
// buffer over instead of being copied out of it (file contents).
inline constexpr std::size_t kTakeTailMinBytes = std::size_t{64} * 1024;
// A received block's buffer starts this large and doubles only as its bytes
// arrive, so a length announced by the peer reserves no memory by itself and
// the copies of a large block stay linear.
inline constexpr std::int32_t kPayloadReserveStep = 64 * 1024;

// Action codes (tag bits 0-7).
enum TBlockAction : std::uint32_t {
  acError = 1,
  acInvoke = 2,
  acGetIdsOfNames = 3,
  acCreateObject = 4,
  acFreeObject = 5,
  acListServers = 0x10,
  acListAppServers = 0x12,
};

// The little-endian 32-bit word at P, and its writing: every integer of a
// block, header and values alike.
inline constexpr std::uint32_t LoadLE32(const std::uint8_t* P) {
  return std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16 |
         std::uint32_t(P[3]) << 24;
}
inline constexpr void StoreLE32(std::uint8_t* P, std::uint32_t V) {
  P[0] = static_cast<std::uint8_t>(V);
  P[1] = static_cast<std::uint8_t>(V >> 8);
  P[2] = static_cast<std::uint8_t>(V >> 16);
  P[3] = static_cast<std::uint8_t>(V >> 24);
}

// A received tag is accepted when it has every bit of CallMarker.
inline constexpr bool IsAcceptedTag(std::uint32_t Tag) { return (Tag & CallMarker) == CallMarker; }
inline constexpr bool IsReplyTag(std::uint32_t Tag) { return (Tag & ResultMarker) == ResultMarker; }
inline constexpr std::uint32_t ActionOf(std::uint32_t Tag) { return Tag & 0xFF; }

}  // namespace orvex
