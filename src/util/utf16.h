#pragma once
// Conversion between the program's UTF-8 texts and the UTF-16LE texts of the
// wire. Strict in both directions: invalid UTF-8 (stray or truncated bytes,
// overlong forms, encoded surrogates, code points above U+10FFFF) and unpaired
// surrogates are refused rather than replaced, so a text never changes
// silently on its way. Pure functions; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

// Appends the UTF-16LE bytes of S to Out and adds the number of code units
// written to Units. Returns false (Out and Units unchanged) when S is not
// valid UTF-8.
bool AppendUtf16LE(std::string_view S, std::string& Out, std::size_t& Units);

// The number of UTF-16 code units of S; -1 when S is not valid UTF-8.
std::ptrdiff_t Utf16Length(std::string_view S);

// Decodes Units code units of UTF-16LE from Data (2 * Units bytes) and
// appends the UTF-8 text to Out. Returns false (Out unchanged) on an unpaired
// surrogate.
bool AppendUtf8FromUtf16LE(const std::uint8_t* Data, std::size_t Units, std::string& Out);

// Host-order forms for callers that hold std::u16string. Both throw
// Exception naming the problem for text that cannot be converted.
std::u16string Utf8ToUtf16(std::string_view S);
std::string Utf16ToUtf8(std::u16string_view S);

}  // namespace orvex
