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
inline constexpr std::size_t kTakeTailMinBytes = 64 * 1024;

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

// A received tag is accepted when it has every bit of CallMarker.
inline constexpr bool IsAcceptedTag(std::uint32_t Tag) { return (Tag & CallMarker) == CallMarker; }
inline constexpr bool IsReplyTag(std::uint32_t Tag) { return (Tag & ResultMarker) == ResultMarker; }
inline constexpr std::uint32_t ActionOf(std::uint32_t Tag) { return Tag & 0xFF; }

}  // namespace orvex
