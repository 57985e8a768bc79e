/*
 * Makes one-dimensional VT_UI1 variants and gives access to their bytes. The makers share one size
 * check, and the readers share IsByteArray, so any other value looks like an empty array to them.
 * ByteArrayLength is the exception and accepts arrays of every element type.
 */
#include "com/byte_array.h"

#include <cstring>

#include "base/exceptions.h"
#include "com/com_texts.h"

namespace orvex {

namespace {

TSafeBound BoundsFor(std::size_t Count) {
  if (Count > 0x7FFFFFFF) throw EInterpreterError(kTextByteArrayTooLarge);
  // A count of 0 gives the bounds 0..-1, which is how an empty array is expressed; 10 gives 0..9.
  return TSafeBound{0, static_cast<std::int32_t>(Count) - 1};
}

}  // namespace

Variant MakeByteArray(std::vector<std::uint8_t>&& Bytes) {
  // Called only for its size check, before the bytes are handed over; the array itself starts
  // empty on the next line.
  BoundsFor(Bytes.size());
  Variant v(TSafeArray(VT_UI1, {BoundsFor(0)}));
  v.Array().AdoptBytes(std::move(Bytes));
  return v;
}

Variant MakeByteArray(std::string_view Bytes) {
  Variant v(TSafeArray(VT_UI1, {BoundsFor(Bytes.size())}));
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!Bytes.empty()) std::memcpy(v.Array().Bytes().data(), Bytes.data(), Bytes.size());
  return v;
}

Variant MakeByteArray(std::size_t Count) { return Variant(TSafeArray(VT_UI1, {BoundsFor(Count)})); }

bool IsByteArray(const Variant& V) {
  const Variant& v = V.Deref();
  return v.VType() == (VT_ARRAY | VT_UI1) && v.Array().DimCount() == 1;
}

std::span<const std::uint8_t> ByteArrayBytes(const Variant& V) {
  if (!IsByteArray(V)) return {};
  const std::vector<std::uint8_t>& bytes = V.Deref().Array().Bytes();
  // The span points into the array's own storage, so it must not be used after that array is
  // destroyed or resized.
  return {bytes.data(), bytes.size()};
}

std::uint8_t* ByteArrayData(Variant& V) {
  if (!IsByteArray(V)) return nullptr;
  return V.Deref().Array().Bytes().data();
}

std::int64_t ByteArrayLength(const Variant& V, int Dim) {
  const Variant& v = V.Deref();
  if (!v.IsArray()) return 0;
  const TSafeArray& a = v.Array();
  // Dimensions count from 1, so a two-dimensional array answers for 1 and 2 and gives 0 for 0 or
  // 3.
  if (Dim < 1 || Dim > a.DimCount()) return 0;
  return a.Bound(Dim).Count();
}

void ByteArrayToString(const Variant& V, std::string& S) {
  std::span<const std::uint8_t> bytes = ByteArrayBytes(V);
  S.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteByteArrayToStream(TStream& Stream, const Variant& V, std::int64_t MaxLen) {
  WriteBytesToStream(Stream, ByteArrayBytes(V), MaxLen);
}

}  // namespace orvex
