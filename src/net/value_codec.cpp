// The value codec of the interpreter: one encoded value is a 32-bit type word
// followed by what its kind needs (docs/protocol.md). The decoder trusts
// nothing it reads: every count is checked against the bytes that remain
// before anything is allocated, nesting is bounded, and a payload that ends
// early is an invalid-packet error.

#include <cstring>
#include <vector>

#include "base/exceptions.h"
#include "base/format.h"
#include "com/variant.h"
#include "net/data_dispatch.h"
#include "net/interpreter.h"
#include "net/net_texts.h"
#include "util/utf16.h"

namespace orvex {

namespace {

// The bits a type word may carry. With the standard values 0x0FFF, 0x2000 and 0x4000 the mask is
// 0x6FFF, so a word containing 0x1000 or 0x8000 is refused.
constexpr std::uint32_t kKnownTypeBits = VT_TYPEMASK | VT_ARRAY | VT_BYREF;

[[noreturn]] void BadType(std::uint32_t TypeWord) { throw EInterpreterError(BadVariantTypeText(TypeWord)); }

[[noreturn]] void Malformed(std::string_view Detail) { throw EInterpreterError(InvalidPacketText(Detail)); }

void AppendU32(IDataBlock& Data, std::uint32_t V) {
  std::uint8_t bytes[4];
  StoreLE32(bytes, V);
  Data.Append(bytes, 4);
}

void AppendBytes(IDataBlock& Data, const void* Bytes, std::size_t Count) {
  // Checked before the cast to int, which could turn a larger count into a wrong or negative one.
  if (Count > static_cast<std::size_t>(kMaxPayloadLength))
    throw EInterpreterError(InvalidPacketText(kTextValueTooLong));
  if (Count) Data.Append(Bytes, static_cast<int>(Count));
}

// Calls Visit (storage offset) for every element in wire order: the last
// dimension varies fastest.
template <typename Visit>
void ForEachInWireOrder(const TSafeArray& A, Visit VisitElement) {
  if (A.ElementCount() == 0) return;
  const std::vector<TSafeBound>& bounds = A.Bounds();
  std::vector<std::int32_t> index(bounds.size());
  for (std::size_t d = 0; d < bounds.size(); ++d) index[d] = bounds[d].Low;
  for (std::size_t n = 0; n < A.ElementCount(); ++n) {
    VisitElement(A.Offset(index));
    // Counts like an odometer from the right. Bounds 0..1 and 5..6 give (0,5), (0,6), (1,5),
    // (1,6): a full digit returns to Low and carries to the left. Comparing before the increment
    // keeps an index whose High is the largest integer from overflowing.
    for (std::size_t d = bounds.size(); d-- > 0;) {
      if (index[d] < bounds[d].High) {
        ++index[d];
        break;
      }
      index[d] = bounds[d].Low;
    }
  }
}

}  // namespace

// --- Encoder.

class TValueEncoder {
 public:
  TValueEncoder(TDataBlockInterpreter& Owner, IDataBlock& Data) : FOwner(Owner), FData(Data) {}

  void Encode(const Variant& V, int Depth) {
    // The top value has depth 0, and each array element or variant reference adds one. The decoder
    // has the same limit, and the bound also ends a chain of references that leads back to itself.
    if (Depth > kMaxValueDepth) throw EInterpreterError(kTextValueTooDeep);
    std::uint32_t t = V.VType();
    if (t & VT_ARRAY) return EncodeArray(V, t, Depth);
    TVarType base = t & VT_TYPEMASK;
    switch (base) {
      case VT_EMPTY:
      case VT_NULL:
        AppendU32(FData, t);
        return;
      case VT_BSTR:
        return EncodeText(t, V.Text());
      case VT_DISPATCH: {
        if (V.IsByRef()) BadType(t);
        // An object does not travel itself: the peer gets an index, just as Decode wraps an index
        // it receives in a TDataDispatch.
        std::int32_t index = FOwner.StoreObject(V);
        AppendU32(FData, VT_DISPATCH);
        AppendU32(FData, static_cast<std::uint32_t>(index));
        return;
      }
      case VT_VARIANT:
        if (t != (VT_BYREF | VT_VARIANT) || !V.RefTarget()) BadType(t);
        // A bare VT_BYREF word announces a reference to a variant, and the target follows as a
        // complete value. A reference to a variant holding the 32-bit integer 7 becomes the words
        // 0x4000, 3, 7.
        AppendU32(FData, VT_BYREF);
        return Encode(*V.RefTarget(), Depth + 1);
      case VT_UNKNOWN:
        BadType(t);
      default: {
        int size = VarTypeSize(base);
        // A negative size marks a type that has no fixed-size form to copy.
        if (size < 0) BadType(t);
        AppendU32(FData, t);
        AppendBytes(FData, V.RawData(), static_cast<std::size_t>(size));
      }
    }
  }

 private:
  // The length on the wire counts UTF-16 units, not bytes: "AB" gives the type word, 2, then the
  // four bytes 41 00 42 00. Both checks come before the first append, so a refused text adds
  // nothing to the block.
  void EncodeText(std::uint32_t TypeWord, const std::string& Text) {
    std::string wide;
    std::size_t units = 0;
    if (!AppendUtf16LE(Text, wide, units)) throw EInterpreterError(kTextValueNotUtf8);
    if (units > static_cast<std::size_t>(kMaxPayloadLength) / 2)
      throw EInterpreterError(InvalidPacketText(kTextValueTextTooLong));
    AppendU32(FData, TypeWord);
    AppendU32(FData, static_cast<std::uint32_t>(units));
    AppendBytes(FData, wide.data(), wide.size());
  }

  void EncodeArray(const Variant& V, std::uint32_t TypeWord, int Depth) {
    const TSafeArray& a = V.Array();
    TVarType base = TypeWord & VT_TYPEMASK;
    if (base != a.ElementType() || VarTypeSize(base) < 0 || base == VT_UNKNOWN) BadType(TypeWord);
    AppendU32(FData, TypeWord);
    AppendU32(FData, static_cast<std::uint32_t>(a.DimCount()));
    // All low bounds go first, then all high bounds, not in pairs; DecodeArray reads them in the
    // same order.
    for (const TSafeBound& b : a.Bounds()) AppendU32(FData, static_cast<std::uint32_t>(b.Low));
    for (const TSafeBound& b : a.Bounds()) AppendU32(FData, static_cast<std::uint32_t>(b.High));
    // Raw elements go out as one run of bytes in storage order. Other elements follow one by one,
    // each with its own type word.
    if (a.IsRaw()) {
      AppendU32(FData, static_cast<std::uint32_t>(a.Bytes().size()));
      AppendBytes(FData, a.Bytes().data(), a.Bytes().size());
      return;
    }
    ForEachInWireOrder(a, [&](std::size_t Offset) {
      const Variant& item = a.Items()[Offset];
      if (base == VT_VARIANT) return Encode(item, Depth + 1);
      if (item.VType() == base) return Encode(item, Depth + 1);
      // An array of texts converts items of another type to text; other typed arrays refuse a
      // mismatch.
      if (base == VT_BSTR) return Encode(Variant(item.AsString()), Depth + 1);
      throw EInterpreterError(Format(kTextArrayItemType, {unsigned(item.VType()), TypeWord}));
    });
  }

  TDataBlockInterpreter& FOwner;
  IDataBlock& FData;
};

// --- Decoder.

class TValueDecoder {
 public:
  TValueDecoder(TDataBlockInterpreter& Owner, IDataBlock& Data) : FOwner(Owner), FData(Data) {}

  // The two flags are only ever set here, never cleared, so the caller must start them as false.
  Variant Decode(int Depth, bool& IsByRef, bool& IsVarByRef) {
    if (Depth > kMaxValueDepth) Malformed(kTextMalformedTooDeep);
    std::uint32_t t = ReadU32();
    if (t & VT_BYREF) {
      IsByRef = true;
      if (t == VT_BYREF) {
        IsVarByRef = true;
        bool innerByRef = false, innerVarByRef = false;
        // The inner flags are dropped: the caller's flags describe the outermost word only. The
        // words 0x4000, 3, 7 yield the integer 7 with both flags true.
        return Decode(Depth + 1, innerByRef, innerVarByRef);
      }
      // The result is a plain value; only IsByRef remembers the reference. 0x4003 is read on as 3.
      t &= ~std::uint32_t(VT_BYREF);
    }
    // This must come before DecodeArray, which masks the word down to its element type and would
    // lose unknown bits unnoticed.
    if ((t & ~kKnownTypeBits) != 0) BadType(t);
    if (t & VT_ARRAY) return DecodeArray(t, Depth);
    switch (t) {
      case VT_EMPTY:
        return Variant();
      case VT_NULL:
        return Variant::Null();
      case VT_BSTR:
        return Variant(DecodeText());
      case VT_DISPATCH: {
        std::int32_t index = static_cast<std::int32_t>(ReadU32());
        return Variant(IDispatchPtr(std::make_shared<TDataDispatch>(&FOwner, index)));
      }
      case VT_UNKNOWN:
      case VT_VARIANT:
        BadType(t);
      default: {
        int size = VarTypeSize(static_cast<TVarType>(t));
        if (size < 0) BadType(t);
        // Must be at least as large as the largest size VarTypeSize reports for a type that gets
        // here.
        std::uint8_t raw[8] = {};
        Read(raw, static_cast<std::size_t>(size));
        return Variant::FromRaw(static_cast<TVarType>(t), raw, static_cast<std::size_t>(size));
      }
    }
  }

 private:
  std::uint32_t ReadU32() {
    std::uint8_t b[4];
    Read(b, 4);
    return LoadLE32(b);
  }

  void Read(void* Bytes, std::size_t Count) {
    if (Count > BytesLeft(FData)) Malformed(kTextValueCutShort);
    if (Count && static_cast<std::size_t>(FData.Take(Bytes, static_cast<int>(Count))) != Count)
      Malformed(kTextValueCutShort);
  }

  // A one-dimensional raw array that ends the payload (a file's contents in
  // a reply) takes the block's buffer over rather than a copy of it, so a
  // download is held once, not twice. The array owns the buffer alone: a
  // copy of the variant copies the bytes, as for any other array.
  bool AdoptTail(TVarType Base, TSafeBound Bound, std::uint32_t ByteCount, Variant& Result) {
    // On false nothing was adopted and Result is untouched, so the caller copies the bytes
    // instead.
    auto* block = dynamic_cast<TDataBlock*>(&FData);
    std::vector<std::uint8_t> bytes;
    if (!block || !block->TakeTail(bytes, ByteCount)) return false;
    TSafeArray a(Base, {TSafeBound{Bound.Low, Bound.Low}});  // no Low - 1: it may overflow
    a.AdoptBytes(std::move(bytes));
    // The bounds the array has after taking the bytes must agree with those read from the wire.
    if (a.Bound(1) != Bound) Malformed(Format(kTextMalformedBounds, {Bound.Low, Bound.High}));
    Result = Variant(std::move(a));
    return true;
  }

  std::string DecodeText() {
    std::uint32_t units = ReadU32();
    // Dividing the bytes left avoids doubling a 32-bit count: 0x80000001 units doubled would wrap
    // to 2 and pass.
    if (units > BytesLeft(FData) / 2) Malformed(Format(kTextTextLongerThanData, {units}));
    std::vector<std::uint8_t> wide(static_cast<std::size_t>(units) * 2);
    Read(wide.data(), wide.size());
    std::string text;
    if (!AppendUtf8FromUtf16LE(wide.data(), units, text)) throw EInterpreterError(kTextValueLoneSurrogate);
    return text;
  }

  Variant DecodeArray(std::uint32_t TypeWord, int Depth) {
    TVarType base = TypeWord & VT_TYPEMASK;
    if (VarTypeSize(base) < 0 || base == VT_UNKNOWN) BadType(TypeWord | VT_ARRAY);
    std::uint32_t dims = ReadU32();
    // Each dimension needs 8 bytes for its two bounds, so 20 bytes left allow at most 2
    // dimensions.
    if (dims == 0 || dims > kMaxArrayDims || dims > BytesLeft(FData) / 8)
      Malformed(Format(kTextMalformedDims, {dims}));
    std::vector<TSafeBound> bounds(dims);
    for (TSafeBound& b : bounds) b.Low = static_cast<std::int32_t>(ReadU32());
    std::uint64_t count = 1;
    for (TSafeBound& b : bounds) {
      b.High = static_cast<std::int32_t>(ReadU32());
      // A count of zero is allowed and gives an empty array; only a negative one is malformed.
      if (b.Count() < 0) Malformed(Format(kTextMalformedBounds, {b.Low, b.High}));
      // The test after every factor keeps the running product within the bytes left before the
      // next multiplication, so it cannot wrap in 64 bits.
      count *= static_cast<std::uint64_t>(b.Count());
      // Every element takes at least one byte, so this also bounds the product.
      if (count > BytesLeft(FData)) Malformed(kTextArrayLongerThanData);
    }
    if (IsRawElementType(base)) {
      std::uint32_t byteCount = ReadU32();
      // Computed in 64 bits, so a large product cannot wrap to match the 32-bit count. Three
      // 4-byte elements must announce 12.
      std::uint64_t expected = count * static_cast<std::uint64_t>(VarTypeSize(base));
      if (expected != byteCount) Malformed(Format(kTextArrayByteCount, {byteCount, expected}));
      if (byteCount > BytesLeft(FData)) Malformed(kTextArrayCutShort);
      // Runs before bounds is moved from, because a refused adoption still needs them for the copy
      // below.
      if (Variant adopted; dims == 1 && AdoptTail(base, bounds[0], byteCount, adopted)) return adopted;
      Variant v(TSafeArray(base, std::move(bounds)));
      Read(v.Array().Bytes().data(), byteCount);
      return v;
    }
    // Each element takes at least its 4-byte type word on the wire.
    if (count > BytesLeft(FData) / 4 || count > kMaxDecodedItems - FItems)
      Malformed(Format(kTextTooManyItems, {count}));
    // One budget serves the whole value, nested arrays included, so many small arrays cannot add
    // up past the limit. Adding only after the test above keeps its subtraction from going below
    // zero.
    FItems += static_cast<std::size_t>(count);
    Variant v(TSafeArray(base, std::move(bounds)));
    TSafeArray& a = v.Array();
    ForEachInWireOrder(a, [&](std::size_t Offset) {
      bool byRef = false, varByRef = false;
      Variant item = Decode(Depth + 1, byRef, varByRef);
      // Accepts what EncodeArray can send: any item in a variant array, otherwise the exact
      // element type, with conversion for texts only.
      if (base == VT_VARIANT || item.VType() == base) {
        a.Items()[Offset] = std::move(item);
      } else if (base == VT_BSTR) {
        a.Items()[Offset] = Variant(item.AsString());
      } else {
        Malformed(Format(kTextMalformedItemType, {unsigned(item.VType()), TypeWord}));
      }
    });
    return v;
  }

  TDataBlockInterpreter& FOwner;
  IDataBlock& FData;
  std::size_t FItems = 0;
};

void TDataBlockInterpreter::EncodeValue(IDataBlock& Data, const Variant& Value) {
  TValueEncoder(*this, Data).Encode(Value, 0);
}

Variant TDataBlockInterpreter::DecodeValue(IDataBlock& Data, bool& IsByRef, bool& IsVarByRef) {
  IsByRef = false;
  IsVarByRef = false;
  // A fresh decoder for each call starts the item budget at zero again.
  return TValueDecoder(*this, Data).Decode(0, IsByRef, IsVarByRef);
}

Variant TDataBlockInterpreter::DecodeValue(IDataBlock& Data) {
  // Left unset on purpose: the overload called next clears both before decoding.
  bool byRef, varByRef;
  return DecodeValue(Data, byRef, varByRef);
}

}  // namespace orvex
