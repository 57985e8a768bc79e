/*
 * Checks the block that carries one message: an 8-byte header with a 4-byte tag and a 4-byte
 * payload length, both little-endian, followed by the payload. Append and Take work on the payload
 * alone, while RawBuffer and the stream view cover the header too, all over the same bytes. The
 * length field is brought up to date when RawBuffer is called, so raw bytes have to be fetched
 * through it after a change. LoadFrom goes the other way and applies the tag and length rules
 * listed in the case table.
 */
#include "net/data_block.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "net/memory_link.h"

namespace orvex {
namespace {

using test::Hex;
using test::Unhex;

TEST(TDataBlockTest, EmptyRequestHeaderOnTheWire) {
  TDataBlock block;
  block.SetTag(CallMarker | acInvoke);
  EXPECT_EQ(block.HeaderSize(), 8);
  EXPECT_EQ(block.PayloadSize(), 0);
  // The tag 0xDA02 is stored low byte first, which gives 02 DA 00 00. The remaining four bytes are
  // the length, 0.
  EXPECT_EQ(Hex(block.RawBuffer(), 8), "02 DA 00 00 00 00 00 00");
}

TEST(TDataBlockTest, RawBufferStampsTheLength) {
  TDataBlock block;
  block.SetTag(ResultMarker | acCreateObject);
  const std::uint8_t payload[] = {1, 2, 3};
  EXPECT_EQ(block.Append(payload, 3), 3);
  EXPECT_EQ(Hex(block.RawBuffer(), 11), "04 DB 00 00 03 00 00 00 01 02 03");
  TBlockStream& stream = block.AsStream();
  EXPECT_EQ(stream.Position(), 0);
  // 8 header bytes plus 3 of payload: stream sizes and positions count the header.
  EXPECT_EQ(stream.Size(), 11);
}

TEST(TDataBlockTest, TakeReadsInOrderAndStopsAtTheEnd) {
  TDataBlock block;
  const std::uint8_t payload[] = {1, 2, 3, 4, 5};
  block.Append(payload, 5);
  std::uint8_t out[8] = {};
  EXPECT_EQ(block.Take(out, 2), 2);
  EXPECT_EQ(block.Remaining(), 3u);
  // Eight bytes are asked for and three are left, so Take returns 3 instead of failing. The first
  // of them is payload byte 3, and the next call returns 0.
  EXPECT_EQ(block.Take(out, 8), 3);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(block.Take(out, 1), 0);
}

TEST(TDataBlockTest, ResetKeepsTheOldTagBytes) {
  TDataBlock block;
  const auto raw = Unhex("02 DA 00 00 04 00 00 00 03 00 00 00");
  block.LoadFrom(raw.data(), static_cast<int>(raw.size()), true);
  block.Reset();
  EXPECT_EQ(block.Tag(), 0xDA02u);
  EXPECT_EQ(block.PayloadSize(), 0);
  block.SetTag(ResultMarker | acInvoke);
  EXPECT_EQ(block.Tag(), 0xDB02u);
}

TEST(TDataBlockTest, SetPayloadSizeKeepsPositions) {
  TDataBlock block;
  const std::uint8_t payload[] = {9, 9};
  block.Append(payload, 2);
  // Growing from 2 to 6 fills with zeros and leaves the write position at 8 + 2 = 10. The next
  // Append therefore overwrites the third payload byte and the size stays 6.
  block.SetPayloadSize(6);
  EXPECT_EQ(block.PayloadSize(), 6);
  block.Append(payload, 1);  // still at position 10
  EXPECT_EQ(Hex(block.RawBuffer() + 8, 6), "09 09 09 00 00 00");
  block.SetPayloadSize(1);
  EXPECT_EQ(block.PayloadSize(), 1);
  EXPECT_THROW(block.SetPayloadSize(-1), Exception);
  EXPECT_THROW(block.SetPayloadSize(kMaxPayloadLength + 1), Exception);
}

// Check is passed on as LoadFrom's last argument. Length and Payload are not looked at when
// Accepted is false.
struct TLoadCase {
  const char* Name;
  const char* Bytes;
  bool Check;
  bool Accepted;
  int Length;  // the length field returned
  int Payload;
};

// The last row shows why Length and Payload are separate: the field says 5 but one byte follows,
// so an unchecked load returns 5 and keeps a payload of 1. The same bytes are refused when
// checked.
const TLoadCase kLoadCases[] = {
    {"request with payload", "02 DA 00 00 02 00 00 00 AA BB", true, true, 2, 2},
    {"reply", "02 DB 00 00 00 00 00 00", true, true, 0, 0},
    {"upper bits ignored", "02 DA 01 00 00 00 00 00", true, true, 0, 0},
    {"no marker", "02 00 00 00 00 00 00 00", true, false, 0, 0},
    {"half a marker", "02 5A 00 00 00 00 00 00", true, false, 0, 0},
    {"short header", "02 DA 00 00 00 00 00", true, false, 0, 0},
    {"length too big, checked", "02 DA 00 00 05 00 00 00 AA", true, false, 0, 0},
    {"length -1, checked", "02 DA 00 00 FF FF FF FF", true, false, 0, 0},
    {"length ignored unchecked", "02 DA 00 00 05 00 00 00 AA", false, true, 5, 1},
};

TEST(TDataBlockTest, LoadFromFollowsTheTagAndLengthRules) {
  for (const TLoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.Name);
    auto raw = Unhex(c.Bytes);
    TDataBlock block;
    if (!c.Accepted) {
      try {
        block.LoadFrom(raw.data(), static_cast<int>(raw.size()), c.Check);
        ADD_FAILURE() << "accepted";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(InvalidPacketText()), std::string::npos) << e.Message();
      }
      continue;
    }
    EXPECT_EQ(block.LoadFrom(raw.data(), static_cast<int>(raw.size()), c.Check), c.Length);
    EXPECT_EQ(block.PayloadSize(), c.Payload);
    EXPECT_EQ(Hex(block.RawBuffer() + 8, block.PayloadSize()), Hex(raw.data() + 8, raw.size() - 8));
  }
}

TEST(TBlockStreamTest, ReadsWritesAndSeeks) {
  TDataBlock block;
  TBlockStream& s = block.AsStream();
  s.SetPosition(8);
  s.Write("xyz", 3);
  EXPECT_EQ(block.PayloadSize(), 3);
  s.SetPosition(9);
  // Zeroed and longer than the two bytes read, so the text compared below is terminated.
  char out[4] = {};
  EXPECT_EQ(s.Read(out, 4), 2u);
  EXPECT_EQ(std::string(out), "yz");
  s.SetPosition(-5);
  EXPECT_EQ(s.Position(), 0);
  // A size of 2 would cut into the header, so it is raised to 8, which leaves an empty payload.
  s.SetSize(2);
  EXPECT_EQ(block.PayloadSize(), 0);  // never below the header
}

}  // namespace
}  // namespace orvex
