#pragma once
// Byte arrays: one-dimensional VT_UI1 arrays, the form in which file contents
// and list texts travel. The makers move bytes into the array (no second
// copy); the readers look at the bytes in place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "com/variant.h"
#include "util/stream.h"

namespace orvex {

// A byte array [0 .. size-1] that takes over Bytes without copying.
Variant MakeByteArray(std::vector<std::uint8_t>&& Bytes);
// A byte array [0 .. size-1] holding a copy of Bytes.
Variant MakeByteArray(std::string_view Bytes);
// A zero-filled byte array [0 .. Count-1]; fill it through ByteArrayData
// (for reading a file straight into the value).
Variant MakeByteArray(std::size_t Count);

// True for a one-dimensional VT_UI1 array (following a reference).
bool IsByteArray(const Variant& V);

// The bytes of a byte array in place; empty for any other value.
std::span<const std::uint8_t> ByteArrayBytes(const Variant& V);
// Writable bytes of a byte array; nullptr for any other value.
std::uint8_t* ByteArrayData(Variant& V);

// High bound - low bound + 1 of dimension Dim (1-based) of an array value;
// 0 for a value that is not an array or has no such dimension.
std::int64_t ByteArrayLength(const Variant& V, int Dim = 1);

// S := the bytes of a byte array as a string; any other value gives "".
void ByteArrayToString(const Variant& V, std::string& S);

// MaxLen <= 0: the stream's size becomes the array's length, the position 0,
// all bytes are written and the position is 0 again; MaxLen > 0: at most
// MaxLen bytes are written at the position. Nothing is written for an empty
// array or a value that is no byte array. Stream errors pass on.
void WriteByteArrayToStream(TStream& Stream, const Variant& V, std::int64_t MaxLen);

}  // namespace orvex
