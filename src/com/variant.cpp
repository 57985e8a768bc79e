/*
 * Implements the tagged value and the array that dispatch calls pass around. A Variant's type code
 * decides which storage counts: raw bytes, text, an interface reference, an owned array or a
 * pointer to another Variant. The conversions first follow a reference, then switch on the type
 * they find, and throw when no conversion fits. TSafeArray keeps plain scalars as one byte block
 * and other elements as Variants, so copying or comparing a nested value recurses between the two
 * classes.
 */
#include "com/variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/exceptions.h"
#include "base/format.h"
#include "com/com_texts.h"
#include "com/dispatch.h"

namespace orvex {

namespace {

// Indexed by type code: entry 3 (VT_I4) is 4 bytes, entry 17 (VT_UI1) is 1. Zero marks a type
// without raw data here.
constexpr int kSizeTable[kMaxSizedVarType + 1] = {0, 0, 2, 4, 4, 8, 8, 8, 0, 0, 4, 2, 0, 0, 0, 0, 0, 1};

// Upper bounds of one array in memory; the decoder checks tighter ones
// against the payload before it gets here.
constexpr std::uint64_t kMaxArrayBytes = 0x7FFFFFFF;
// Lower than the byte limit, because each such element costs a whole Variant object.
constexpr std::uint64_t kMaxArrayItems = std::uint64_t(1) << 26;

// Being noreturn lets the conversions end a switch in this call without a return value.
[[noreturn]] void CastError(TVarType Type, std::string_view Target) {
  throw Exception(Format(kTextVariantCast, {unsigned(Type), Target}));
}

template <typename T>
T ReadRaw(const std::uint8_t* Raw) {
  // Copying the bytes out avoids reading them through a pointer of another type.
  T value;
  std::memcpy(&value, Raw, sizeof value);
  return value;
}

// The initial element of a non-raw array of ElementType.
Variant DefaultItem(TVarType ElementType) {
  switch (ElementType) {
    case VT_BSTR:
      return Variant(std::string());
    case VT_DISPATCH:
      return Variant(IDispatchPtr());
    case VT_UNKNOWN:
      return Variant::Unknown(nullptr);
    case VT_NULL:
      return Variant::Null();
    case VT_EMPTY:
    case VT_VARIANT:
      return Variant();
    default: {
      // Eight zero bytes cover the widest entry of the size table.
      std::uint8_t zero[8] = {};
      int size = VarTypeSize(ElementType);
      if (size < 0) return Variant();
      return Variant::FromRaw(ElementType, zero, static_cast<std::size_t>(size));
    }
  }
}

// Shortest form that reads back to the same double, independent of the locale. to_chars writes no
// terminating zero, so result.ptr marks the end.
std::string RealToText(double Value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
  return std::string(buffer, result.ptr);
}

}  // namespace

int VarTypeSize(TVarType BaseType) { return BaseType <= kMaxSizedVarType ? kSizeTable[BaseType] : -1; }

bool IsRawElementType(TVarType BaseType) {
  switch (BaseType) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_UI1:
      return true;
    default:
      return false;
  }
}

// --- Variant: construction, copy, move.

Variant::Variant(const Variant& Other) { CopyFrom(Other); }
Variant::Variant(Variant&& Other) noexcept { MoveFrom(Other); }
Variant& Variant::operator=(const Variant& Other) {
  if (this != &Other) {
    // Copying first also leaves *this unchanged if the copy throws.
    Variant copy(Other);  // Other may live inside *this (an array item)
    Clear();
    MoveFrom(copy);
  }
  return *this;
}
Variant& Variant::operator=(Variant&& Other) noexcept {
  if (this != &Other) {
    // Other may be an item of this variant's own array, which Clear destroys, so its value is
    // taken out first.
    Variant taken(std::move(Other));
    Clear();
    MoveFrom(taken);
  }
  return *this;
}
// Defined here because destroying FArray needs the complete TSafeArray, which the header only
// declares ahead of Variant.
Variant::~Variant() = default;

void Variant::CopyFrom(const Variant& Other) {
  FType = Other.FType;
  std::memcpy(FRaw, Other.FRaw, sizeof FRaw);
  FText = Other.FText;
  FIntf = Other.FIntf;
  // The array is duplicated with its items, so the two variants can change independently.
  FArray = Other.FArray ? std::make_unique<TSafeArray>(*Other.FArray) : nullptr;
  // Just the pointer is copied: both variants then refer to the same target.
  FRef = Other.FRef;
}

void Variant::MoveFrom(Variant& Other) noexcept {
  FType = Other.FType;
  std::memcpy(FRaw, Other.FRaw, sizeof FRaw);
  FText = std::move(Other.FText);
  FIntf = std::move(Other.FIntf);
  FArray = std::move(Other.FArray);
  FRef = Other.FRef;
  // The source must become empty. With its old type it could still claim an array whose pointer
  // has moved away.
  Other.FType = VT_EMPTY;
  Other.FRef = nullptr;
  Other.FText.clear();
}

void Variant::Clear() {
  FType = VT_EMPTY;
  std::memset(FRaw, 0, sizeof FRaw);
  FText.clear();
  // clear() alone keeps the capacity, so this asks for the memory of a long text to be released.
  FText.shrink_to_fit();
  FIntf.reset();
  FArray.reset();
  FRef = nullptr;
}

Variant::Variant(std::int32_t Value) : FType(VT_I4) { std::memcpy(FRaw, &Value, sizeof Value); }
Variant::Variant(std::int16_t Value) : FType(VT_I2) { std::memcpy(FRaw, &Value, sizeof Value); }
Variant::Variant(std::uint8_t Value) : FType(VT_UI1) { FRaw[0] = Value; }
Variant::Variant(double Value) : FType(VT_R8) { std::memcpy(FRaw, &Value, sizeof Value); }
Variant::Variant(float Value) : FType(VT_R4) { std::memcpy(FRaw, &Value, sizeof Value); }
Variant::Variant(bool Value) : FType(VT_BOOL) {
  // The value takes 16 bits, and true is stored as -1, not 1.
  std::int16_t v = Value ? VARIANT_TRUE : VARIANT_FALSE;
  std::memcpy(FRaw, &v, sizeof v);
}
Variant::Variant(std::string Text) : FType(VT_BSTR), FText(std::move(Text)) {}
Variant::Variant(std::string_view Text) : FType(VT_BSTR), FText(Text) {}
// Without this overload a character pointer would convert to bool. A null pointer gives empty
// text.
Variant::Variant(const char* Text) : FType(VT_BSTR), FText(Text ? Text : "") {}
Variant::Variant(IDispatchPtr Dispatch) : FType(VT_DISPATCH), FIntf(std::move(Dispatch)) {}
// FType is declared before FArray, so the element type is read before Array is moved from.
Variant::Variant(TSafeArray Array)
    : FType(VT_ARRAY | Array.ElementType()), FArray(std::make_unique<TSafeArray>(std::move(Array))) {}

Variant Variant::Null() {
  Variant v;
  v.FType = VT_NULL;
  return v;
}

Variant Variant::Unknown(IUnknownPtr Intf) {
  Variant v;
  v.FType = VT_UNKNOWN;
  v.FIntf = std::move(Intf);
  return v;
}

Variant Variant::FromRaw(TVarType BaseType, const void* Bytes, std::size_t Count) {
  int size = VarTypeSize(BaseType);
  // Text, references and the special kinds are ruled out by name, since their table size of 0
  // would otherwise match a Count of 0.
  bool scalar = size >= 0 && BaseType != VT_EMPTY && BaseType != VT_NULL && BaseType != VT_BSTR &&
                BaseType != VT_DISPATCH && BaseType != VT_VARIANT && BaseType != VT_UNKNOWN;
  if (!scalar || Count != static_cast<std::size_t>(size))
    throw EInterpreterError(Format(kTextNotScalarOfSize, {unsigned(BaseType), Count}));
  Variant v;
  v.FType = BaseType;
  if (Count) std::memcpy(v.FRaw, Bytes, Count);
  return v;
}

Variant Variant::ByRef(Variant& Target) {
  // Binds to what Target refers to, not to Target itself, because Deref follows just one link.
  Variant& target = Target.Deref();
  // There is no typed reference to nothing: stand for the whole variant.
  if (target.FType == VT_EMPTY || target.FType == VT_NULL) return ByRefVariant(target);
  Variant v;
  // The array bit comes along: a VT_UI1 array gives 0x4000 | 0x2000 | 17 = 0x6011. The code is
  // fixed now and does not follow a later change of the target's type.
  v.FType = VT_BYREF | target.FType;
  v.FRef = &target;
  return v;
}

Variant Variant::ByRefVariant(Variant& Target) {
  Variant v;
  v.FType = VT_BYREF | VT_VARIANT;
  // Target is not dereferenced here, so writing through the result replaces Target itself, even
  // when it is a reference.
  v.FRef = &Target;
  return v;
}

// --- Conversions.

std::int32_t Variant::AsInteger() const {
  const Variant& v = Deref();
  switch (v.FType) {
    case VT_EMPTY:
      return 0;
    case VT_I2:
    case VT_BOOL:
      return ReadRaw<std::int16_t>(v.FRaw);
    case VT_I4:
    case VT_ERROR:
      return ReadRaw<std::int32_t>(v.FRaw);
    case VT_UI1:
      return v.FRaw[0];
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_CY: {
      double d = v.AsDouble();
      // Written as a negated range test so that NaN, which fails every comparison, is rejected
      // too.
      if (!(d >= std::numeric_limits<std::int32_t>::min() && d <= std::numeric_limits<std::int32_t>::max()))
        CastError(v.FType, kTextCastInteger);
      // Rounds to nearest, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
      return static_cast<std::int32_t>(std::lround(d));
    }
    case VT_BSTR: {
      std::int32_t value = 0;
      const char* first = v.FText.data();
      const char* last = first + v.FText.size();
      auto result = std::from_chars(first, last, value);
      // The whole text must be a number: "12x" stops at the x and is refused. from_chars also
      // accepts no leading space or plus sign.
      if (result.ec != std::errc() || result.ptr != last) CastError(v.FType, kTextCastInteger);
      return value;
    }
    default:
      CastError(v.FType, kTextCastInteger);
  }
}

double Variant::AsDouble() const {
  const Variant& v = Deref();
  switch (v.FType) {
    case VT_R4:
      return ReadRaw<float>(v.FRaw);
    case VT_R8:
    case VT_DATE:
      return ReadRaw<double>(v.FRaw);
    case VT_CY:
      // Currency is an integer count of ten-thousandths: 12500 is 1.25.
      return static_cast<double>(ReadRaw<std::int64_t>(v.FRaw)) / 10000.0;
    case VT_BSTR: {
      double value = 0;
      const char* first = v.FText.data();
      const char* last = first + v.FText.size();
      auto result = std::from_chars(first, last, value);
      if (result.ec != std::errc() || result.ptr != last) CastError(v.FType, kTextCastNumber);
      return value;
    }
    default:
      // Integers, VT_BOOL and empty convert there, and anything else throws. The two methods
      // cannot call each other endlessly, since AsInteger comes back only for types handled above.
      return v.AsInteger();
  }
}

bool Variant::AsBool() const {
  const Variant& v = Deref();
  if (v.FType == VT_BSTR) {
    if (v.FText == "True" || v.FText == "true") return true;
    if (v.FText == "False" || v.FText == "false") return false;
  }
  // Other text must be numeric: "0" is false, "0.5" is true, "yes" throws.
  return v.AsDouble() != 0;
}

std::string Variant::AsString() const {
  const Variant& v = Deref();
  switch (v.FType) {
    case VT_EMPTY:
    case VT_NULL:
      return {};
    case VT_BSTR:
      return v.FText;
    case VT_BOOL:
      return ReadRaw<std::int16_t>(v.FRaw) ? "True" : "False";
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_ERROR:
      // VT_ERROR prints as a signed number, so E_FAIL becomes -2147467259.
      return std::to_string(v.AsInteger());
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      return RealToText(v.AsDouble());
    default:
      CastError(v.FType, kTextCastText);
  }
}

const std::string& Variant::Text() const {
  const Variant& v = Deref();
  if (v.FType != VT_BSTR) CastError(v.FType, kTextCastText);
  return v.FText;
}

IDispatchPtr Variant::AsDispatch() const {
  const Variant& v = Deref();
  if (v.FType != VT_DISPATCH) return nullptr;
  // IDispatch derives virtually from IUnknown, so a static cast down is not possible.
  return std::dynamic_pointer_cast<IDispatch>(v.FIntf);
}

IUnknownPtr Variant::AsUnknown() const {
  const Variant& v = Deref();
  return v.FType == VT_DISPATCH || v.FType == VT_UNKNOWN ? v.FIntf : nullptr;
}

const TSafeArray& Variant::Array() const {
  const Variant& v = Deref();
  // Tests the pointer, so any variant without an array throws instead of dereferencing null.
  if (!v.FArray) CastError(v.FType, kTextCastArray);
  return *v.FArray;
}

TSafeArray& Variant::Array() {
  Variant& v = Deref();
  if (!v.FArray) CastError(v.FType, kTextCastArray);
  return *v.FArray;
}

bool Variant::operator==(const Variant& Other) const {
  // Compared before any reference is followed, so a reference never equals a plain value, even one
  // with the same content.
  if (FType != Other.FType) return false;
  if (IsByRef()) {
    if (FType == (VT_BYREF | VT_VARIANT)) return *FRef == *Other.FRef;
    return Deref() == Other.Deref();
  }
  if (IsArray()) return *FArray == *Other.FArray;
  switch (FType) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_BSTR:
      return FText == Other.FText;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return FIntf == Other.FIntf;
    default: {
      int size = VarTypeSize(BaseType());
      // Compares bits, not numbers: 0.0 and -0.0 differ, and a NaN equals an identical NaN. Types
      // of size 0 are equal by type alone.
      return size <= 0 || std::memcmp(FRaw, Other.FRaw, static_cast<std::size_t>(size)) == 0;
    }
  }
}

// --- TSafeArray.

TSafeArray::TSafeArray(TVarType ElementType, std::vector<TSafeBound> Bounds)
    : FElementType(ElementType & VT_TYPEMASK), FBounds(std::move(Bounds)) {
  if (FBounds.empty()) throw EInterpreterError(kTextArrayNoDims);
  std::uint64_t count = 1;
  for (const TSafeBound& b : FBounds) {
    // A count of 0 is allowed and makes the whole array empty.
    if (b.Count() < 0) throw EInterpreterError(Format(kTextArrayBadBounds, {b.Low, b.High}));
    count *= static_cast<std::uint64_t>(b.Count());
    // Checked after each factor so the product cannot wrap: the running count stays below 2^31 and
    // one dimension adds at most a factor of 2^32.
    if (count > kMaxArrayBytes) throw EInterpreterError(kTextArrayTooLarge);
  }
  FCount = static_cast<std::size_t>(count);
  if (IsRaw()) {
    // The element limit alone is not enough: 2^28 VT_R8 elements pass it but need 2^31 bytes.
    std::uint64_t bytes = count * static_cast<std::uint64_t>(VarTypeSize(FElementType));
    if (bytes > kMaxArrayBytes) throw EInterpreterError(kTextArrayTooLarge);
    FBytes.assign(static_cast<std::size_t>(bytes), 0);
  } else {
    if (count > kMaxArrayItems) throw EInterpreterError(kTextArrayTooLarge);
    FItems.assign(FCount, DefaultItem(FElementType));
  }
}

std::size_t TSafeArray::Offset(const std::vector<std::int32_t>& Indices) const {
  if (Indices.size() != FBounds.size()) throw EInterpreterError(kTextArrayIndexCount);
  std::size_t offset = 0;
  std::size_t stride = 1;
  for (std::size_t d = 0; d < FBounds.size(); ++d) {
    const TSafeBound& b = FBounds[d];
    if (Indices[d] < b.Low || Indices[d] > b.High)
      throw EInterpreterError(Format(kTextArrayIndexOutside, {Indices[d], b.Low, b.High}));
    // The stride is the product of the earlier dimensions' counts. With bounds 0..2 and 1..4,
    // indices {1, 3} give 1 * 1 + (3 - 1) * 3 = 7.
    offset += static_cast<std::size_t>(static_cast<std::int64_t>(Indices[d]) - b.Low) * stride;
    stride *= static_cast<std::size_t>(b.Count());
  }
  return offset;
}

void TSafeArray::RedimHigh(std::int32_t NewHigh) {
  if (FBounds.size() != 1) throw EInterpreterError(kTextArrayResizeOneDim);
  TSafeBound bound{FBounds[0].Low, NewHigh};
  // Count() works in 64 bits, so extreme bounds do not overflow. NewHigh = Low - 1 is accepted and
  // empties the array.
  if (bound.Count() < 0 || static_cast<std::uint64_t>(bound.Count()) > kMaxArrayItems)
    throw EInterpreterError(Format(kTextArrayBadBounds, {bound.Low, bound.High}));
  FBounds[0] = bound;
  FCount = static_cast<std::size_t>(bound.Count());
  if (IsRaw())
    FBytes.resize(FCount * static_cast<std::size_t>(VarTypeSize(FElementType)), 0);
  else
    FItems.resize(FCount, DefaultItem(FElementType));
}

void TSafeArray::AdoptBytes(std::vector<std::uint8_t>&& Bytes) {
  int size = VarTypeSize(FElementType);
  // IsRaw must be tested before the remainder: other element types have size 0 or -1, and 0 would
  // divide by zero.
  if (FBounds.size() != 1 || !IsRaw() || Bytes.size() % static_cast<std::size_t>(size) != 0 ||
      Bytes.size() > kMaxArrayBytes)
    throw EInterpreterError(kTextArrayDataMismatch);
  std::size_t count = Bytes.size() / static_cast<std::size_t>(size);
  // The low bound stays: 12 bytes of VT_I4 from Low 0 make 3 elements and High 2. Empty data gives
  // High = Low - 1.
  FBounds[0].High = static_cast<std::int32_t>(FBounds[0].Low + static_cast<std::int64_t>(count) - 1);
  FCount = count;
  FBytes = std::move(Bytes);
}

bool TSafeArray::operator==(const TSafeArray& Other) const {
  // FCount is left out because it follows from the bounds. Arrays with equal elements but
  // different low bounds are unequal.
  return FElementType == Other.FElementType && FBounds == Other.FBounds && FBytes == Other.FBytes &&
         FItems == Other.FItems;
}

}  // namespace orvex
