// The value codec byte for byte: known encodings, round trips of every type
// code, and the refusals of malformed input.

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "com/byte_array.h"
#include "net/data_dispatch.h"
#include "net/interpreter.h"
#include "net/memory_link.h"

namespace orvex {
namespace {

using test::Hex;
using test::PayloadHex;
using test::Unhex;

// Googletest builds a new fixture for each test, so each starts with a fresh codec and an empty
// object table. The object test relies on this when it expects indices 0 and 1.
class ValueCodecTest : public ::testing::Test {
 protected:
  std::shared_ptr<test::TMemoryLink> FLink = std::make_shared<test::TMemoryLink>();
  // Must stay below FLink: members are built in the order declared, and the codec's constructor is
  // given the link. The link has no peer, so these tests work on blocks alone.
  TDataBlockInterpreter FCodec{FLink, ""};

  // Gives the payload without the block header, in the exact form of the expected strings: capital
  // digits, one blank between bytes.
  std::string Encode(const Variant& V) {
    TDataBlock block;
    FCodec.EncodeValue(block, V);
    return PayloadHex(block);
  }

  // Besides the value, checks that decoding used up the whole payload, so a length that is read
  // wrongly shows even when the value looks right. The two flags are copied out only for callers
  // that pass a pointer.
  Variant Decode(const std::string& HexBytes, bool* ByRef = nullptr, bool* VarByRef = nullptr) {
    TDataBlock block;
    auto bytes = Unhex(HexBytes);
    block.Append(bytes.data(), static_cast<int>(bytes.size()));
    bool byRef = false, varByRef = false;
    Variant v = FCodec.DecodeValue(block, byRef, varByRef);
    EXPECT_EQ(block.Remaining(), 0u) << "bytes left after " << HexBytes;
    if (ByRef) *ByRef = byRef;
    if (VarByRef) *VarByRef = varByRef;
    return v;
  }

  // The message of the EInterpreterError that decoding HexBytes raises.
  std::string DecodeError(const std::string& HexBytes) {
    // Other exception types are not caught and fail the test. If nothing is thrown, the text
    // returned holds none of the expected message parts, so the caller's check fails too.
    try {
      Decode(HexBytes);
    } catch (const EInterpreterError& e) {
      return e.Message();
    }
    return "(decoded)";
  }

  // Shows only that both directions agree with each other; the bytes themselves are pinned by
  // KnownEncodings.
  Variant RoundTrip(const Variant& V) { return Decode(Encode(V)); }
};

// For types that are easier to state as content bytes, lowest byte first. An empty list makes a
// value that has a type and no content.
Variant Raw(TVarType Type, std::initializer_list<std::uint8_t> Bytes) {
  std::vector<std::uint8_t> b(Bytes);
  return Variant::FromRaw(Type, b.data(), b.size());
}

struct TEncodingCase {
  const char* Name;
  Variant Value;
  // Compared as text with the encoder's output, so it must keep the capitals and single blanks
  // that Hex writes.
  const char* Wire;
};

TEST_F(ValueCodecTest, KnownEncodings) {
  // Each value starts with a four-byte type word. Text follows as a count of UTF-16 units and the
  // units: "Я" is U+042F, so count 1 and 2F 04. The byte array has type 0x2011, that is 0x2000 for
  // an array and 0x11 for its elements, then one dimension, low bound 0, high bound 2, byte count
  // 3 and the bytes. A zero-length array has high bound -1, one below its low bound, and byte
  // count 0.
  const TEncodingCase cases[] = {
      {"abc", Variant("abc"), "08 00 00 00 03 00 00 00 61 00 62 00 63 00"},
      {"empty text", Variant(""), "08 00 00 00 00 00 00 00"},
      {"Cyrillic text", Variant("Я"), "08 00 00 00 01 00 00 00 2F 04"},
      {"three bytes", MakeByteArray(std::string_view("\x01\x02\x03")),
       "11 20 00 00 01 00 00 00 00 00 00 00 02 00 00 00 03 00 00 00 01 02 03"},
      {"zero-length array", MakeByteArray(std::size_t(0)),
       "11 20 00 00 01 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 00"},
      {"bool true", Variant(true), "0B 00 00 00 FF FF"},
      {"bool false", Variant(false), "0B 00 00 00 00 00"},
      {"empty", Variant(), "00 00 00 00"},
      {"null", Variant::Null(), "01 00 00 00"},
      {"i4", Variant(std::int32_t(-2)), "03 00 00 00 FE FF FF FF"},
      {"i2", Variant(std::int16_t(0x1234)), "02 00 00 00 34 12"},
      {"ui1", Variant(std::uint8_t(0xAB)), "11 00 00 00 AB"},
      {"r8", Variant(1.0), "05 00 00 00 00 00 00 00 00 00 F0 3F"},
      {"error code", Raw(VT_ERROR, {0x05, 0x40, 0x00, 0x80}), "0A 00 00 00 05 40 00 80"},
      {"decimal has no size", Raw(VT_DECIMAL, {}), "0E 00 00 00"},
  };
  for (const TEncodingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Encode(c.Value), c.Wire);
    EXPECT_EQ(Decode(c.Wire), c.Value);
  }
}

TEST_F(ValueCodecTest, ByReferenceValuesKeepTheirTypeWord) {
  Variant i4(std::int32_t(7));
  // By-reference adds 0x4000 to the type word, 0x4003 here, and the referenced content follows as
  // usual.
  EXPECT_EQ(Encode(Variant::ByRef(i4)), "03 40 00 00 07 00 00 00");
  Variant text("ab");
  EXPECT_EQ(Encode(Variant::ByRef(text)), "08 40 00 00 02 00 00 00 61 00 62 00");
  // A reference to a variant has base type 0 in its type word and is followed by a complete value
  // with a type word of its own.
  EXPECT_EQ(Encode(Variant::ByRefVariant(text)), "00 40 00 00 08 00 00 00 02 00 00 00 61 00 62 00");

  bool byRef = false, varByRef = false;
  // The decoded value is a plain one; that it came by reference is told only through the flags.
  EXPECT_EQ(Decode("03 40 00 00 07 00 00 00", &byRef, &varByRef), i4);
  EXPECT_TRUE(byRef);
  EXPECT_FALSE(varByRef);
  Variant v = Decode("00 40 00 00 08 00 00 00 02 00 00 00 61 00 62 00", &byRef, &varByRef);
  EXPECT_EQ(v, text);
  EXPECT_FALSE(v.IsByRef());
  EXPECT_TRUE(byRef);
  EXPECT_TRUE(varByRef);
}

TEST_F(ValueCodecTest, EveryTypeCodeRoundTrips) {
  // The last character of the mixed text lies outside the basic plane and needs two UTF-16 units,
  // so surrogate pairs are covered in both directions.
  const Variant values[] = {
      Variant(),
      Variant::Null(),
      Variant(std::int16_t(-3)),
      Variant(std::int32_t(0x7FFFFFFF)),
      Variant(1.5f),
      Variant(-2.25),
      Raw(VT_CY, {1, 2, 3, 4, 5, 6, 7, 8}),
      Raw(VT_DATE, {0, 0, 0, 0, 0, 0x40, 0xE5, 0x40}),
      Variant("Файл \xF0\x9F\x98\x80"),
      Raw(VT_ERROR, {1, 0, 0, 0}),
      Variant(true),
      Raw(14, {}),
      Raw(15, {}),
      Raw(VT_I1, {}),
      Variant(std::uint8_t(200)),
  };
  for (const Variant& v : values) {
    // Names the failing case by its type code, as the list has no names.
    SCOPED_TRACE(v.VType());
    EXPECT_EQ(RoundTrip(v), v);
  }
  for (TVarType raw : {VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_UI1}) {
    SCOPED_TRACE(raw);
    // Three elements from -1 to 1; the negative low bound must come back signed.
    TSafeArray a(raw, {TSafeBound{-1, 1}});
    // Arbitrary bytes, also for VT_BOOL, where they are neither true nor false: raw elements have
    // to pass through unchanged.
    for (std::size_t i = 0; i < a.Bytes().size(); ++i) a.Bytes()[i] = static_cast<std::uint8_t>(i * 7);
    Variant v(std::move(a));
    EXPECT_EQ(RoundTrip(v), v);
  }
}

TEST_F(ValueCodecTest, TwoDimensionalTextArrayRunsLastDimensionFastest) {
  TSafeArray a(VT_BSTR, {TSafeBound{0, 1}, TSafeBound{0, 1}});
  a.Items()[a.Offset({0, 0})] = Variant("a");
  a.Items()[a.Offset({0, 1})] = Variant("b");
  a.Items()[a.Offset({1, 0})] = Variant("c");
  a.Items()[a.Offset({1, 1})] = Variant("d");
  Variant v(std::move(a));
  // Type 0x2008, two dimensions, then low and high bound of each: 0, 1 and 0, 1. A text array has
  // no byte count; its elements follow directly.
  std::string wire = "08 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00";
  for (char c : std::string("abcd")) {
    std::uint8_t b = static_cast<std::uint8_t>(c);
    // Each element is a whole value with its own type word and length.
    wire += " 08 00 00 00 01 00 00 00 " + Hex(&b, 1) + " 00";
  }
  EXPECT_EQ(Encode(v), wire);
  Variant back = Decode(wire);
  EXPECT_EQ(back, v);
  // In the opposite order this position would hold "c".
  EXPECT_EQ(back.Array().Items()[back.Array().Offset({0, 1})], Variant("b"));
}

TEST_F(ValueCodecTest, VariantArraysHoldAnyValue) {
  // 2 by 3 elements, filled by flat position; position 5 keeps what the constructor put there. The
  // mix covers an array within an array and a second dimension that starts at 5.
  TSafeArray a(VT_VARIANT, {TSafeBound{0, 1}, TSafeBound{5, 7}});
  a.Items()[0] = Variant("x");
  a.Items()[1] = Variant(std::int32_t(3));
  a.Items()[2] = MakeByteArray(std::string_view("zz"));
  a.Items()[3] = Variant::Null();
  TSafeArray inner(VT_VARIANT, {TSafeBound{0, 0}});
  inner.Items()[0] = Variant(2.5);
  a.Items()[4] = Variant(std::move(inner));
  Variant v(std::move(a));
  EXPECT_EQ(RoundTrip(v), v);
}

TEST_F(ValueCodecTest, TextArraysConvertOtherElementsToText) {
  // A peer may put a number into a text array: it arrives as its text.
  Variant v = Decode("08 20 00 00 01 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 2A 00 00 00");
  // The element was sent as type 3 with value 0x2A, which is 42.
  EXPECT_EQ(v.Array().Items()[0], Variant("42"));
}

TEST_F(ValueCodecTest, ObjectReferencesTravelAsTableIndices) {
  // Encoding stores the object; decoding an index makes a proxy for it.
  class Dummy : public IDispatch {
   public:
    // The comma expression sets the count to zero and then returns S_OK.
    HRESULT GetTypeInfoCount(unsigned& C) override { return C = 0, S_OK; }
    HRESULT GetTypeInfo(unsigned, std::uint32_t, IUnknownPtr&) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const TGUID&, const std::vector<std::string>&, std::uint32_t,
                          std::vector<TDispID>&) override {
      return E_NOTIMPL;
    }
    HRESULT Invoke(TDispID, const TGUID&, std::uint32_t, std::uint16_t, TDispParams&, Variant*, TExcepInfo*,
                   unsigned*) override {
      return E_NOTIMPL;
    }
  };
  auto obj = std::make_shared<Dummy>();
  EXPECT_EQ(Encode(Variant(IDispatchPtr(obj))), "09 00 00 00 00 00 00 00");
  // The same object encoded again takes a new index; the table does not look for an earlier entry.
  EXPECT_EQ(Encode(Variant(IDispatchPtr(obj))), "09 00 00 00 01 00 00 00");
  // Index 5 decodes although only two objects were stored here: it counts in the sender's table,
  // so it is not looked up in this one.
  Variant proxy = Decode("09 00 00 00 05 00 00 00");
  auto* p = dynamic_cast<TDataDispatch*>(proxy.AsDispatch().get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Index(), 5);
  // The proxy has to point back at the codec that decoded it.
  EXPECT_EQ(p->Interpreter(), &FCodec);
}

TEST_F(ValueCodecTest, RefusesValuesThatCannotBeEncoded) {
  Variant inner("x");
  struct TBad {
    Variant Value;
    const char* Code;
  } cases[] = {
      {Variant::Unknown(nullptr), "000D"},
      {[] {
         // Static so that the target outlives the lambda, whose result refers to it.
         static Variant target{IDispatchPtr()};
         return Variant::ByRef(target);
       }(),
       "4009"},
      {Variant(TSafeArray(VT_UNKNOWN, {TSafeBound{0, 0}})), "200D"},
  };
  for (const TBad& c : cases) {
    SCOPED_TRACE(c.Code);
    try {
      Encode(c.Value);
      ADD_FAILURE();
    } catch (const EInterpreterError& e) {
      // The code is parsed as hexadecimal: "4009" is 0x4000 for by-reference plus 9 for an object.
      EXPECT_EQ(e.Message(), BadVariantTypeText(std::stoul(c.Code, nullptr, 16)));
      EXPECT_NE(e.Message().find(c.Code), std::string::npos);
    }
  }
  // The byte 0xFF does not occur in UTF-8, so there is no UTF-16 form to send.
  EXPECT_THROW(Encode(Variant("\xFF")), EInterpreterError);  // not UTF-8
}

struct TMalformedCase {
  const char* Name;
  const char* Wire;
  const char* MessagePart;
};

// Counts are held against the bytes that remain. The array of texts announces 65536 by 65536
// elements, a product of 2^32 that would be 0 in 32 bits. Ten elements over 8 bytes are refused by
// count, while two elements over 8 bytes pass that check and fail at the second, since the first
// uses them up. A high bound of -2 over a low bound of 0 is refused, whereas -1 would mean an
// empty array. In type 0x1003 the bit 0x1000 is neither the array nor the by-reference one.
const TMalformedCase kMalformed[] = {
    {"unknown type 13", "0D 00 00 00", "000D"},
    {"plain variant type", "0C 00 00 00", "000C"},
    {"base type above the table", "12 00 00 00 00", "0012"},
    {"unknown type bits", "03 10 00 00 00 00 00 00", "1003"},
    {"type word cut", "08 00", "обрываются"},
    {"scalar cut", "03 00 00 00 01 02", "обрываются"},
    {"text longer than the payload", "08 00 00 00 FF FF FF 7F 61 00", "длина текста"},
    {"unpaired surrogate", "08 00 00 00 01 00 00 00 00 D8", "суррогат"},
    {"zero dimensions", "11 20 00 00 00 00 00 00 00 00 00 00", "измерений"},
    {"dimension count beyond the payload", "11 20 00 00 FF FF FF FF", "измерений"},
    {"high below low - 1", "11 20 00 00 01 00 00 00 00 00 00 00 FE FF FF FF 00 00 00 00", "границы"},
    {"byte count that does not fit the bounds",
     "11 20 00 00 01 00 00 00 00 00 00 00 02 00 00 00 02 00 00 00 01 02", "байт данных"},
    {"bytes missing", "11 20 00 00 01 00 00 00 00 00 00 00 02 00 00 00 03 00 00 00 01 02", "обрываются"},
    {"huge raw array", "11 20 00 00 01 00 00 00 00 00 00 00 FE FF FF 7F FF FF FF 7F", "оставшихся"},
    {"huge array of texts", "08 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 FF FF 00 00 FF FF 00 00",
     "оставшихся"},
    {"elements missing", "0C 20 00 00 01 00 00 00 00 00 00 00 01 00 00 00 03 00 00 00 00 00 00 00",
     "обрываются"},
    {"more elements than bytes", "0C 20 00 00 01 00 00 00 00 00 00 00 09 00 00 00 03 00 00 00 00 00 00 00",
     "оставшихся"},
    {"array of unknowns", "0D 20 00 00 01 00 00 00 00 00 00 00 00 00 00 00", "200D"},
};

TEST_F(ValueCodecTest, MalformedInputIsRefusedWithAReason) {
  for (const TMalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.Name);
    std::string message = DecodeError(c.Wire);
    // The reason is checked too, so a case refused by some other rule than its own fails.
    EXPECT_NE(message.find(c.MessagePart), std::string::npos) << message;
  }
}

TEST_F(ValueCodecTest, EveryCutOfAValidValueIsAnInvalidPacket) {
  TSafeArray a(VT_VARIANT, {TSafeBound{0, 2}});
  a.Items()[0] = Variant("text");
  a.Items()[1] = MakeByteArray(std::string_view("abc"));
  a.Items()[2] = Variant(std::int32_t(1));
  std::vector<std::uint8_t> wire = Unhex(Encode(Variant(std::move(a))));
  // Starts at 0, so an empty payload must be refused as well, and stops one byte short of the
  // whole value.
  for (std::size_t n = 0; n < wire.size(); ++n) {
    SCOPED_TRACE(n);
    TDataBlock block;
    block.Append(wire.data(), static_cast<int>(n));
    try {
      FCodec.DecodeValue(block);
      ADD_FAILURE() << "decoded a cut value";
    } catch (const EInterpreterError& e) {
      EXPECT_NE(e.Message().find(InvalidPacketText()), std::string::npos) << e.Message();
    }
  }
}

TEST_F(ValueCodecTest, DeepNestingIsRefused) {
  std::string wire;
  // Each group is a reference to a variant, which holds the next one. The chain ends in a valid
  // empty value, so nothing but its depth can be refused.
  for (int i = 0; i < 1000; ++i) wire += "00 40 00 00 ";
  wire += "00 00 00 00";
  EXPECT_NE(DecodeError(wire).find("вложенность"), std::string::npos);

  std::string arrays;
  // Each level is a variant array with bounds 0 to 0, whose single element is the next level.
  for (int i = 0; i < 1000; ++i) arrays += "0C 20 00 00 01 00 00 00 00 00 00 00 00 00 00 00 ";
  EXPECT_NE(DecodeError(arrays).find(InvalidPacketText()), std::string::npos);
}

// --- Large raw arrays at the end of a block take its buffer over.

// A block holding an I4 status and then Value, as a reply to GetData does.
std::unique_ptr<TDataBlock> ReplyBlock(TDataBlockInterpreter& Codec, const Variant& Value,
                                       bool Trailer = false) {
  // Held by pointer so that a test can destroy the block while it still uses the decoded value.
  auto block = std::make_unique<TDataBlock>();
  Codec.EncodeValue(*block, Variant(std::int32_t(0)));
  Codec.EncodeValue(*block, Value);
  // With a value behind it, the array no longer ends the block.
  if (Trailer) Codec.EncodeValue(*block, Variant(std::int32_t(7)));
  block->SetTag(ResultMarker | acInvoke);
  return block;
}

std::vector<std::uint8_t> Pattern(std::size_t Count) {
  std::vector<std::uint8_t> bytes(Count);
  // i * 7 alone would repeat every 256 bytes; the slow second term breaks that, so byte 256 is 1
  // where byte 0 is 0.
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

bool Inside(const void* P, const std::uint8_t* Begin, std::size_t Count) {
  auto* p = static_cast<const std::uint8_t*>(P);
  return p >= Begin && p < Begin + Count;
}

TEST_F(ValueCodecTest, ByteArrayEndingTheBlockSharesItsBufferAndOutlivesIt) {
  const std::vector<std::uint8_t> content = Pattern(1 << 20);
  // Bounds 5 to 4 make an empty array; adopting the bytes then moves the high bound to fit their
  // number.
  Variant sent(TSafeArray(VT_UI1, {TSafeBound{5, 4}}));
  sent.Array().AdoptBytes(std::vector<std::uint8_t>(content));  // a low bound of 5 must survive
  auto block = ReplyBlock(FCodec, sent);
  // Taken before decoding, because the array takes the buffer over.
  const std::uint8_t* buffer = block->RawBuffer();
  const std::size_t total = static_cast<std::size_t>(block->HeaderSize() + block->PayloadSize());

  // Values are read in the order written, so the status has to be decoded to reach the array.
  EXPECT_EQ(FCodec.DecodeValue(*block).AsInteger(), 0);
  Variant got = FCodec.DecodeValue(*block);
  ASSERT_TRUE(IsByteArray(got));
  EXPECT_TRUE(Inside(ByteArrayBytes(got).data(), buffer, total)) << "the bytes were copied";
  EXPECT_EQ(got.Array().Bound(1), (TSafeBound{5, 5 + (1 << 20) - 1}));

  // The block keeps its tag and what was taken before the bytes; nothing is
  // left to read.
  EXPECT_EQ(block->Tag(), ResultMarker | acInvoke);
  // The status takes 8 bytes. The array's 20 are type, dimension count, low bound, high bound and
  // byte count, 4 each.
  EXPECT_EQ(block->PayloadSize(), 8 + 20);  // the status and the array's header
  EXPECT_EQ(block->Remaining(), 0u);
  // The array must keep the bytes alive by itself; the comparison below reads them after the block
  // is gone.
  block.reset();

  auto bytes = ByteArrayBytes(got);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin(), content.end()));
}

TEST_F(ValueCodecTest, CopiesOfAnAdoptedArrayDoNotShareWrites) {
  auto block = ReplyBlock(FCodec, MakeByteArray(Pattern(256 * 1024)));
  FCodec.DecodeValue(*block);
  Variant got = FCodec.DecodeValue(*block);
  block.reset();
  Variant copy = got;
  // Asking for writable data has to give the copy bytes of its own, or the change would show in
  // got as well.
  ByteArrayData(copy)[0] ^= 0xFF;
  EXPECT_NE(ByteArrayBytes(copy)[0], ByteArrayBytes(got)[0]);
  EXPECT_NE(ByteArrayBytes(copy).data(), ByteArrayBytes(got).data());
}

struct TCopiedCase {
  const char* Name;
  Variant Value;
  bool Trailer;
};

TEST_F(ValueCodecTest, ArraysThatDoNotEndTheBlockOrAreSmallAreCopied) {
  // 512 by 512 is 256 KiB, as many bytes as the one-dimensional array in the test before, so the
  // number of dimensions is what differs.
  Variant twoDims(TSafeArray(VT_UI1, {TSafeBound{0, 511}, TSafeBound{0, 511}}));
  const TCopiedCase cases[] = {
      {"followed by another value", MakeByteArray(Pattern(1 << 20)), true},
      {"below the threshold", MakeByteArray(Pattern(kTakeTailMinBytes - 1)), false},
      {"two dimensions", twoDims, false},
  };
  for (const TCopiedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto block = ReplyBlock(FCodec, c.Value, c.Trailer);
    const std::uint8_t* buffer = block->RawBuffer();
    const int payload = block->PayloadSize();
    FCodec.DecodeValue(*block);
    Variant got = FCodec.DecodeValue(*block);
    // The 8 covers the header, which the buffer holds in front of the payload.
    EXPECT_FALSE(Inside(got.Array().Bytes().data(), buffer, std::size_t(payload) + 8));
    EXPECT_EQ(got, c.Value);
    // Adoption would shrink the payload to what stands before the bytes; a copy leaves it as it
    // was.
    EXPECT_EQ(block->PayloadSize(), payload);  // the block is left whole
    if (c.Trailer) {
      EXPECT_EQ(FCodec.DecodeValue(*block).AsInteger(), 7);
    }
    EXPECT_EQ(block->Remaining(), 0u);
  }
}

TEST_F(ValueCodecTest, OtherRawElementTypesAtTheEndAreAdoptedToo) {
  // From -3 to 100000 are 100004 elements of 4 bytes, 400016 bytes in all.
  Variant sent(TSafeArray(VT_I4, {TSafeBound{-3, 100000}}));
  for (std::size_t i = 0; i < sent.Array().Bytes().size(); ++i) sent.Array().Bytes()[i] = std::uint8_t(i);
  auto block = ReplyBlock(FCodec, sent);
  const std::uint8_t* buffer = block->RawBuffer();
  const std::size_t total = std::size_t(block->PayloadSize()) + 8;
  FCodec.DecodeValue(*block);
  Variant got = FCodec.DecodeValue(*block);
  EXPECT_TRUE(Inside(got.Array().Bytes().data(), buffer, total));
  EXPECT_EQ(got, sent);
}

TEST_F(ValueCodecTest, LargeByteArraysStillMeetTheBoundsChecks) {
  auto whole = ReplyBlock(FCodec, MakeByteArray(Pattern(1 << 20)));
  const std::uint8_t* raw = whole->RawBuffer();
  const std::vector<std::uint8_t> bytes(raw, raw + whole->HeaderSize() + whole->PayloadSize());
  // The block is local and dies on return, so the value handed back cannot depend on it.
  auto load = [&](std::vector<std::uint8_t> Wire) {
    TDataBlock block;
    block.LoadFrom(Wire.data(), static_cast<int>(Wire.size()), false);
    FCodec.DecodeValue(block);
    return FCodec.DecodeValue(block);
  };
  // One byte less than the array's own byte count promises.
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_THROW(load(cut), EInterpreterError);
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);  // one byte more than the array: the array no longer ends the block
  EXPECT_EQ(load(longer), MakeByteArray(Pattern(1 << 20)));
  std::vector<std::uint8_t> wrongCount = bytes;
  // Offset 32 is the lowest byte of the count, so the flip turns 1048576 into 1048577, which no
  // longer fits the bounds.
  wrongCount[8 + 8 + 16] ^= 1;  // header, status, then the byte count after type, dims and bounds
  EXPECT_THROW(load(wrongCount), EInterpreterError);
}

}  // namespace
}  // namespace orvex
