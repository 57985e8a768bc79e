#pragma once
// Variant: a tagged value with the automation type codes (VARTYPE), the
// values that cross the socket protocol and the dispatch calls.
//
// Kinds: empty, Null, the fixed-size scalars of the size table (kept as raw
// little-endian bytes, at most 8), text (UTF-8 here, UTF-16 only on the wire),
// object references (dispatch or unknown, counted), arrays (TSafeArray, owned,
// deep-copied with the variant) and by-reference values (VT_BYREF set; they
// point at another Variant that the caller keeps alive).
//
// Copying copies everything but what a reference points at; moving is cheap
// (use it for big byte arrays). Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/unknown.h"

namespace orvex {

using TVarType = std::uint16_t;

inline constexpr TVarType VT_EMPTY = 0;
inline constexpr TVarType VT_NULL = 1;
inline constexpr TVarType VT_I2 = 2;
inline constexpr TVarType VT_I4 = 3;
inline constexpr TVarType VT_R4 = 4;
inline constexpr TVarType VT_R8 = 5;
inline constexpr TVarType VT_CY = 6;
inline constexpr TVarType VT_DATE = 7;
inline constexpr TVarType VT_BSTR = 8;
inline constexpr TVarType VT_DISPATCH = 9;
inline constexpr TVarType VT_ERROR = 10;
inline constexpr TVarType VT_BOOL = 11;
inline constexpr TVarType VT_VARIANT = 12;
inline constexpr TVarType VT_UNKNOWN = 13;
inline constexpr TVarType VT_DECIMAL = 14;
inline constexpr TVarType VT_I1 = 16;
inline constexpr TVarType VT_UI1 = 17;
inline constexpr TVarType VT_TYPEMASK = 0x0FFF;
inline constexpr TVarType VT_ARRAY = 0x2000;
inline constexpr TVarType VT_BYREF = 0x4000;

// The highest base type of the size table.
inline constexpr TVarType kMaxSizedVarType = 17;

// VT_BOOL's two values as they lie in memory and on the wire.
inline constexpr std::int16_t VARIANT_TRUE = -1;
inline constexpr std::int16_t VARIANT_FALSE = 0;

// The fixed data size of a base type 0..17 (the size table; 0 for the
// special and empty kinds); -1 for a base type above 17.
int VarTypeSize(TVarType BaseType);

// True for the element types whose array data is one block of raw bytes
// (2, 3, 4, 5, 6, 7, 11, 17).
bool IsRawElementType(TVarType BaseType);

class IDispatch;
class TSafeArray;
using IDispatchPtr = std::shared_ptr<IDispatch>;

class Variant {
 public:
  Variant() = default;  // VT_EMPTY
  Variant(const Variant& Other);
  Variant(Variant&& Other) noexcept;
  Variant& operator=(const Variant& Other);
  Variant& operator=(Variant&& Other) noexcept;
  ~Variant();

  // Typed constructors: VT_I4, VT_I2, VT_UI1, VT_R8, VT_R4, VT_BOOL, VT_BSTR,
  // VT_DISPATCH (an empty reference still gives VT_DISPATCH), an array.
  Variant(std::int32_t Value);
  Variant(std::int16_t Value);
  Variant(std::uint8_t Value);
  Variant(double Value);
  Variant(float Value);
  Variant(bool Value);
  Variant(std::string Text);
  Variant(std::string_view Text);
  Variant(const char* Text);
  Variant(IDispatchPtr Dispatch);
  Variant(TSafeArray Array);

  static Variant Null();
  // A VT_UNKNOWN reference.
  static Variant Unknown(IUnknownPtr Intf);
  // A scalar of base type BaseType (the size-table types) from its raw
  // little-endian bytes; Count must be VarTypeSize (BaseType). Throws
  // EInterpreterError for a type that is not a fixed-size scalar.
  static Variant FromRaw(TVarType BaseType, const void* Bytes, std::size_t Count);
  // By-reference forms. ByRef: type VT_BYREF | Target's type, the value is
  // Target's (for an array, Target's array); an empty or Null Target gives
  // the ByRefVariant form. ByRefVariant: VT_BYREF |
  // VT_VARIANT, standing for the whole Target. Target must outlive the result.
  static Variant ByRef(Variant& Target);
  static Variant ByRefVariant(Variant& Target);

  TVarType VType() const { return FType; }
  TVarType BaseType() const { return FType & VT_TYPEMASK; }
  bool IsEmpty() const { return FType == VT_EMPTY; }
  bool IsNull() const { return FType == VT_NULL; }
  bool IsArray() const { return (FType & VT_ARRAY) != 0; }
  bool IsByRef() const { return (FType & VT_BYREF) != 0; }
  // Empty again, releasing what the variant held.
  void Clear();

  // The variant a by-reference value points at (nullptr for a value that is
  // not by reference). For ByRefVariant it is the referenced variant itself.
  Variant* RefTarget() const { return FRef; }
  // The value itself: for a by-reference value the referenced variant,
  // otherwise *this.
  const Variant& Deref() const { return FRef ? *FRef : *this; }
  Variant& Deref() { return FRef ? *FRef : *this; }

  // Raw value bytes of a scalar (VarTypeSize of its base type; follows a
  // reference). Undefined for other kinds.
  const std::uint8_t* RawData() const { return Deref().FRaw; }
  std::uint8_t* RawData() { return Deref().FRaw; }

  // Conversions (follow a reference). Each throws Exception naming the type
  // when the value cannot be converted.
  std::int32_t AsInteger() const;  // integers, VT_BOOL, VT_ERROR, reals (truncated), numeric text
  double AsDouble() const;
  bool AsBool() const;
  // Empty and Null give ""; integers their decimal form; VT_BOOL "True"/"False";
  // reals the shortest form that reads back; text as it stands.
  std::string AsString() const;
  // The text of a VT_BSTR value (must be one).
  const std::string& Text() const;
  // The reference of a VT_DISPATCH value (empty for any other value).
  IDispatchPtr AsDispatch() const;
  // The reference of a VT_UNKNOWN or VT_DISPATCH value.
  IUnknownPtr AsUnknown() const;
  // The array of an array value (follows a reference); must be one.
  const TSafeArray& Array() const;
  TSafeArray& Array();

  // Structural equality of kind and value (arrays element by element,
  // references by identity); used by tests and round trips.
  bool operator==(const Variant& Other) const;

 private:
  void CopyFrom(const Variant& Other);
  void MoveFrom(Variant& Other) noexcept;

  TVarType FType = VT_EMPTY;
  alignas(8) std::uint8_t FRaw[8] = {};
  std::string FText;
  IUnknownPtr FIntf;
  std::unique_ptr<TSafeArray> FArray;
  Variant* FRef = nullptr;
};

// One dimension of a TSafeArray; High = Low - 1 for an empty dimension.
struct TSafeBound {
  std::int32_t Low = 0;
  std::int32_t High = -1;
  std::int64_t Count() const { return static_cast<std::int64_t>(High) - Low + 1; }
  bool operator==(const TSafeBound&) const = default;
};

// An automation array: an element type, one or more dimensions with bounds,
// and the elements. Raw element types (IsRawElementType) keep their data in
// Bytes() as the automation array lays it out: element size times count,
// the first dimension varying fastest. Every other element type keeps one
// Variant per element in Items(), in the same order; for a VT_VARIANT array
// an item is any variant, otherwise a variant of the element type.
class TSafeArray {
 public:
  // Throws EInterpreterError when there are no dimensions, a bound pair has
  // High < Low - 1, or the element count does not fit in memory limits.
  TSafeArray(TVarType ElementType, std::vector<TSafeBound> Bounds);

  TVarType ElementType() const { return FElementType; }
  int DimCount() const { return static_cast<int>(FBounds.size()); }
  // Bounds of dimension Dim, 1-based as the automation helpers count them.
  const TSafeBound& Bound(int Dim) const { return FBounds.at(Dim - 1); }
  const std::vector<TSafeBound>& Bounds() const { return FBounds; }
  std::size_t ElementCount() const { return FCount; }
  bool IsRaw() const { return IsRawElementType(FElementType); }

  std::vector<std::uint8_t>& Bytes() { return FBytes; }
  const std::vector<std::uint8_t>& Bytes() const { return FBytes; }
  std::vector<Variant>& Items() { return FItems; }
  const std::vector<Variant>& Items() const { return FItems; }

  // Storage position (element number) of the element at Indices, one index
  // per dimension, first dimension first. Throws EInterpreterError when an
  // index lies outside its bounds.
  std::size_t Offset(const std::vector<std::int32_t>& Indices) const;

  // Moves the high bound of the only dimension, keeping the elements that
  // stay inside (new ones empty or zero).
  void RedimHigh(std::int32_t NewHigh);

  // Takes Bytes over as the data of a one-dimensional raw array (a whole
  // number of elements), moving the high bound to match; no copy.
  void AdoptBytes(std::vector<std::uint8_t>&& Bytes);

  bool operator==(const TSafeArray& Other) const;

 private:
  TVarType FElementType;
  std::vector<TSafeBound> FBounds;
  std::size_t FCount = 0;
  std::vector<std::uint8_t> FBytes;
  std::vector<Variant> FItems;
};

}  // namespace orvex
