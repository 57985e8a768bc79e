/*
 * Checks the Variant value type, the safe arrays it can hold and the helpers that treat such
 * arrays as bytes. The constructor's argument fixes the type code, and conversions work from the
 * stored value when asked. A Variant owns its array: a copy duplicates it and a move hands the
 * storage over, whereas a by-reference variant points at a target that must outlive it. The
 * length, string and stream helpers take anything but a one-dimensional VT_UI1 array as holding no
 * bytes.
 */
#include "com/variant.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "com/byte_array.h"
#include "com/dispatch.h"

namespace orvex {
namespace {

TEST(VariantTest, TypedConstructorsGiveTheirTypeCodes) {
  EXPECT_EQ(Variant().VType(), VT_EMPTY);
  EXPECT_EQ(Variant::Null().VType(), VT_NULL);
  EXPECT_EQ(Variant(std::int32_t(5)).VType(), VT_I4);
  EXPECT_EQ(Variant(std::int16_t(5)).VType(), VT_I2);
  EXPECT_EQ(Variant(std::uint8_t(5)).VType(), VT_UI1);
  EXPECT_EQ(Variant(2.5).VType(), VT_R8);
  EXPECT_EQ(Variant(2.5f).VType(), VT_R4);
  EXPECT_EQ(Variant(true).VType(), VT_BOOL);
  EXPECT_EQ(Variant("x").VType(), VT_BSTR);
  // A null pointer still gives its typed code, not VT_EMPTY.
  EXPECT_EQ(Variant(IDispatchPtr()).VType(), VT_DISPATCH);
  EXPECT_EQ(MakeByteArray(std::string_view("ab")).VType(), VT_ARRAY | VT_UI1);
}

TEST(VariantTest, BoolIsAllBitsSet) {
  Variant t(true), f(false);
  EXPECT_EQ(t.RawData()[0], 0xFF);
  EXPECT_EQ(t.RawData()[1], 0xFF);
  EXPECT_EQ(f.RawData()[0], 0x00);
  EXPECT_TRUE(t.AsBool());
  EXPECT_FALSE(f.AsBool());
  // True is stored as a 16-bit value with all bits set, which reads as -1 and not 1.
  EXPECT_EQ(t.AsInteger(), -1);
}

TEST(VariantTest, ConvertsToText) {
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant::Null().AsString(), "");
  EXPECT_EQ(Variant(std::int32_t(-42)).AsString(), "-42");
  EXPECT_EQ(Variant(0.5).AsString(), "0.5");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant("Файл").AsString(), "Файл");
  EXPECT_THROW(MakeByteArray(std::size_t(1)).AsString(), Exception);
  EXPECT_EQ(Variant("17").AsInteger(), 17);
  EXPECT_THROW(Variant("x17").AsInteger(), Exception);
  // Null becomes an empty text, but there is no number for it.
  EXPECT_THROW(Variant::Null().AsInteger(), Exception);
}

TEST(VariantTest, CopiesArraysDeeplyAndMovesThemCheaply) {
  Variant a = MakeByteArray(std::string_view("abc"));
  Variant b = a;
  ByteArrayData(b)[0] = 'X';
  std::string s;
  ByteArrayToString(a, s);
  EXPECT_EQ(s, "abc");
  const std::uint8_t* data = ByteArrayData(b);
  Variant c = std::move(b);
  // The same address shows that the move copied no bytes.
  EXPECT_EQ(ByteArrayData(c), data);
  EXPECT_TRUE(b.IsEmpty());
}

TEST(VariantTest, AssigningAnItemOfItsOwnArrayIsSafe) {
  TSafeArray a(VT_VARIANT, {TSafeBound{0, 1}});
  a.Items()[0] = Variant("inner");
  Variant v(std::move(a));
  v = Variant(v.Array().Items()[0]);
  EXPECT_EQ(v, Variant("inner"));
  Variant w(TSafeArray(VT_VARIANT, {TSafeBound{0, 0}}));
  w.Array().Items()[0] = Variant("x");
  // The source lies inside the array that w is about to release. The assignment must secure the
  // value before it destroys the old content, or it would read freed memory.
  w = w.Array().Items()[0];
  EXPECT_EQ(w, Variant("x"));
}

TEST(VariantTest, ByRefPointsAtItsTarget) {
  Variant target(std::int32_t(7));
  Variant ref = Variant::ByRef(target);
  EXPECT_EQ(ref.VType(), VT_BYREF | VT_I4);
  EXPECT_EQ(ref.AsInteger(), 7);
  target = Variant(std::int32_t(8));
  // The reference reads through to the target at each call, so it sees the new value.
  EXPECT_EQ(ref.AsInteger(), 8);

  Variant whole = Variant::ByRefVariant(target);
  EXPECT_EQ(whole.VType(), VT_BYREF | VT_VARIANT);
  EXPECT_EQ(whole.RefTarget(), &target);

  Variant empty;
  // An empty target has no typed value to point at, so the reference is to the whole variant.
  EXPECT_EQ(Variant::ByRef(empty).VType(), VT_BYREF | VT_VARIANT);
}

TEST(VariantTest, ArrayOffsetsRunFirstDimensionFastest) {
  // The dimensions have 2 and 3 elements, 6 in all at 4 bytes each. The offset of {i, j} is (i -
  // 1) + 2 * (j + 1), so {2, 1} gives 1 + 4 = 5.
  TSafeArray a(VT_I4, {TSafeBound{1, 2}, TSafeBound{-1, 1}});
  EXPECT_EQ(a.ElementCount(), 6u);
  EXPECT_EQ(a.Bytes().size(), 24u);
  EXPECT_EQ(a.Offset({1, -1}), 0u);
  EXPECT_EQ(a.Offset({2, -1}), 1u);
  EXPECT_EQ(a.Offset({1, 0}), 2u);
  EXPECT_EQ(a.Offset({2, 1}), 5u);
  EXPECT_THROW(a.Offset({3, 0}), EInterpreterError);
  EXPECT_THROW(a.Offset({1}), EInterpreterError);
}

TEST(VariantTest, ArrayBoundsAreChecked) {
  EXPECT_THROW(TSafeArray(VT_UI1, {}), EInterpreterError);
  EXPECT_THROW(TSafeArray(VT_UI1, {TSafeBound{0, -2}}), EInterpreterError);
  // High - Low + 1 is 0 here, a valid empty array; with -2 it would be negative.
  EXPECT_NO_THROW(TSafeArray(VT_UI1, {TSafeBound{0, -1}}));
  // At 8 bytes each these elements would need about 16 GiB; the size is refused with the
  // interpreter's own error.
  EXPECT_THROW(TSafeArray(VT_R8, {TSafeBound{0, 0x7FFFFFF0}}), EInterpreterError);
  EXPECT_THROW(TSafeArray(VT_VARIANT, {TSafeBound{0, 0x7FFFFFF0}}), EInterpreterError);
}

TEST(VariantTest, RedimKeepsContents) {
  TSafeArray a(VT_VARIANT, {TSafeBound{0, 10}});
  a.Items()[3] = Variant("three");
  // The argument is the new upper bound, not a count: 0 to 21 makes 22 elements, and the added
  // ones are empty.
  a.RedimHigh(21);
  EXPECT_EQ(a.Bound(1).High, 21);
  EXPECT_EQ(a.ElementCount(), 22u);
  EXPECT_EQ(a.Items()[3], Variant("three"));
  EXPECT_TRUE(a.Items()[21].IsEmpty());
}

TEST(ByteArray, HelpersReadAndMakeByteArrays) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  const std::uint8_t* data = bytes.data();
  Variant v = MakeByteArray(std::move(bytes));
  EXPECT_EQ(ByteArrayData(v), data);  // taken over, not copied
  EXPECT_TRUE(IsByteArray(v));
  EXPECT_EQ(ByteArrayLength(v), 3);
  EXPECT_EQ(v.Array().Bound(1), (TSafeBound{0, 2}));

  Variant empty = MakeByteArray(std::size_t(0));
  EXPECT_EQ(ByteArrayLength(empty), 0);
  EXPECT_TRUE(ByteArrayBytes(empty).empty());

  std::string s = "old";
  // A variant without bytes clears the string; the old text must not survive.
  ByteArrayToString(Variant(std::int32_t(1)), s);
  EXPECT_EQ(s, "");
  // The explicit length keeps the zero byte, at which a plain literal would end.
  ByteArrayToString(MakeByteArray(std::string_view("a\0b", 3)), s);
  EXPECT_EQ(s, std::string("a\0b", 3));
  EXPECT_FALSE(IsByteArray(Variant(TSafeArray(VT_UI1, {TSafeBound{0, 0}, TSafeBound{0, 0}}))));
  EXPECT_EQ(ByteArrayLength(Variant("x")), 0);

  // A byte array with a lower bound other than 0 still counts its bytes.
  Variant shifted(TSafeArray(VT_UI1, {TSafeBound{5, 9}}));
  // The length comes from both bounds: 9 - 5 + 1 = 5.
  EXPECT_EQ(ByteArrayLength(shifted), 5);
  EXPECT_EQ(ByteArrayBytes(shifted).size(), 5u);
}

TEST(ByteArray, WritesToAStream) {
  TMemoryStream stream(std::string("old content"));
  stream.SetPosition(4);
  // With a count of 0 the array replaces the whole content and the position returns to the start.
  WriteByteArrayToStream(stream, MakeByteArray(std::string_view("abc")), 0);
  EXPECT_EQ(stream.Bytes(), "abc");
  EXPECT_EQ(stream.Position(), 0);
  stream.SetPosition(1);
  // A count above 0 writes that many bytes at the current position: X and Y replace b and c, and
  // the a before them stays.
  WriteByteArrayToStream(stream, MakeByteArray(std::string_view("XYZ")), 2);
  EXPECT_EQ(stream.Bytes(), "aXY");
  // With no bytes to write the stream keeps its content, even though a count of 0 otherwise
  // replaces it.
  WriteByteArrayToStream(stream, MakeByteArray(std::size_t(0)), 0);
  WriteByteArrayToStream(stream, Variant("not bytes"), 0);
  EXPECT_EQ(stream.Bytes(), "aXY");
}

}  // namespace
}  // namespace orvex
