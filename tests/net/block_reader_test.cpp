/*
 * Feeds ReadDataBlock byte strings built in memory and checks the block or the error that comes
 * back. Each input is a little-endian tag, a little-endian length and then the payload, joined
 * from Le32 results and served by a StringSource through the reader callback. The tests cover a
 * plain block, a header partly read beforehand, the sizes of the payload reads, and refused
 * headers.
 */
#include "net/block_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvex {
namespace {

// Le32(0xDA02) gives the bytes 02 DA 00 00.
std::string Le32(std::uint32_t V) {
  std::uint8_t b[4];
  StoreLE32(b, V);
  // The explicit count keeps the zero bytes, at which a C-string constructor would stop.
  return std::string(reinterpret_cast<char*>(b), 4);
}

// Bytes served from a string; running out is an error of the stream, as a
// closed connection is for the callers.
class StringSource {
 public:
  explicit StringSource(std::string Bytes) : FBytes(std::move(Bytes)) {}
  // The callback holds a pointer to this source, so the source must outlive it; callbacks from one
  // source share the position FAt.
  TReadExactly Reader() {
    return [this](std::uint8_t* Data, std::size_t Count) {
      // FAt never passes the size, so the unsigned subtraction cannot wrap. A short read throws
      // before copying or advancing.
      if (FBytes.size() - FAt < Count) throw Exception("end of stream");
      std::memcpy(Data, FBytes.data() + FAt, Count);
      FAt += Count;
    };
  }

 private:
  std::string FBytes;
  std::size_t FAt = 0;
};

TEST(ReadDataBlock, ReadsTheHeaderAndThePayload) {
  StringSource source(Le32(0xDA02) + Le32(3) + "abc");
  IDataBlockPtr block = ReadDataBlock(source.Reader(), kMaxPayloadLength);
  EXPECT_EQ(block->Tag(), 0xDA02u);
  ASSERT_EQ(block->PayloadSize(), 3);
  EXPECT_EQ(std::memcmp(block->RawBuffer() + kBlockHeaderSize, "abc", 3), 0);
}

TEST(ReadDataBlock, TakesTheHeaderBytesTheCallerHasReadAlready) {
  const std::string bytes = Le32(0xDA02) + Le32(2) + "xy";
  for (std::size_t have = 0; have <= 8; ++have) {
    // The source starts after the bytes handed over: with have = 3 it begins at the tag's fourth
    // byte, so reading a byte twice would shift the header.
    StringSource source(bytes.substr(have));
    IDataBlockPtr block = ReadDataBlock(source.Reader(), kMaxPayloadLength,
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()), have);
    EXPECT_EQ(block->Tag(), 0xDA02u) << have;
    EXPECT_EQ(block->PayloadSize(), 2) << have;
  }
}

// A payload within what the caller expects is read into its whole buffer at
// once; a longer one grows with what arrives (each step one read).
TEST(ReadDataBlock, PayloadArrivesWholeInOneBufferOrInGrowingSteps) {
  // With nothing expected, the total goes step, 2, 4, then 5 steps + 7: each later read doubles
  // what has arrived, capped by what is left. Expecting 8 steps still reads only the actual
  // length.
  const std::int32_t step = kPayloadReserveStep;
  const struct {
    std::int32_t Length, Expected;
    std::vector<std::size_t> PayloadReads;
  } cases[] = {
      {step * 5 + 7, 0, {std::size_t(step), std::size_t(step), std::size_t(step) * 2, std::size_t(step) + 7}},
      {step * 5 + 7, step * 5 + 7, {std::size_t(step) * 5 + 7}},
      {step * 5 + 7, step * 8, {std::size_t(step) * 5 + 7}},
      {step * 5 + 7, step * 2, {std::size_t(step) * 2, std::size_t(step) * 2, std::size_t(step) + 7}},
  };
  for (const auto& c : cases) {
    const auto length = static_cast<std::size_t>(c.Length);
    std::string payload(length, '\0');
    for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(i % 251);
    StringSource source(Le32(0xDB02) + Le32(static_cast<std::uint32_t>(length)) + payload);
    std::vector<std::size_t> reads;
    TReadExactly reader = [&, inner = source.Reader()](std::uint8_t* Data, std::size_t Count) {
      reads.push_back(Count);
      inner(Data, Count);
    };
    // No header bytes are passed in, so the tag and length reads are recorded too.
    IDataBlockPtr block = ReadDataBlock(reader, kMaxPayloadLength, nullptr, 0, c.Expected);
    ASSERT_EQ(static_cast<std::size_t>(block->PayloadSize()), length) << c.Expected;
    // A plain EXPECT_TRUE keeps a mismatch from printing both payloads.
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(block->RawBuffer()) + kBlockHeaderSize, length) ==
                payload);
    reads.erase(reads.begin(), reads.begin() + 2);  // the tag and the length
    EXPECT_EQ(reads, c.PayloadReads) << "expected " << c.Expected;
  }
}

// Each bad header names its field; a bad tag is found before a length is read.
struct BadHeaderCase {
  const char* Name;
  std::string Bytes;
  std::int32_t MaxLength;
  bool TagFault;
  const char* Detail;
};

TEST(ReadDataBlock, RefusesABadHeaderNamingTheField) {
  // The first case ends after its tag: trying to read a length would throw the source's plain
  // Exception, which the handler below does not catch. 0xFFFFFFFF is -1 as a signed 32-bit length.
  const BadHeaderCase cases[] = {
      {"tag without the marker, nothing after it", Le32(0x0002), kMaxPayloadLength, true, "тег 2"},
      {"negative length", Le32(0xDA02) + Le32(0xFFFFFFFF), kMaxPayloadLength, false, "длина -1"},
      {"over the format's limit", Le32(0xDA02) + Le32(0x7FFFFFFF), kMaxPayloadLength, false,
       "длина 2147483647"},
      {"over the caller's limit", Le32(0xDA02) + Le32(11), 10, false, "длина запроса 11 байт, наибольшая 10"},
  };
  for (const BadHeaderCase& c : cases) {
    StringSource source(c.Bytes);
    try {
      ReadDataBlock(source.Reader(), c.MaxLength);
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EInvalidBlock& e) {
      EXPECT_EQ(e.TagFault(), c.TagFault) << c.Name;
      EXPECT_EQ(e.Message(), InvalidPacketText(c.Detail)) << c.Name;
    }
  }
}

}  // namespace
}  // namespace orvex
