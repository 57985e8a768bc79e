/*
 * Converts between UTF-8 and UTF-16 through two shared loops, to which each public function passes
 * a lambda that fetches or receives one code unit. The loops report invalid text by returning
 * false; the byte forms pass that on, Utf16Length turns it into -1 and the u16string forms throw.
 */
#include "util/utf16.h"

#include "base/exceptions.h"
#include "util/text_compare.h"
#include "util/util_texts.h"

namespace orvex {

namespace {

// Walks the code points of UTF-16 units given by Unit(i); false on an
// unpaired surrogate.
template <typename UnitAt>
bool DecodeUtf16(std::size_t Units, UnitAt Unit, std::string& Out) {
  // Built apart from Out, so a failure halfway leaves Out as it was.
  std::string text;
  text.reserve(Units);
  for (std::size_t i = 0; i < Units; ++i) {
    char32_t u = Unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= Units) return false;
      char32_t low = Unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
    AppendCodePoint(text, u);
  }
  Out += text;
  return true;
}

// Units emitted before an invalid byte are not taken back, so callers must discard them when this
// returns false.
template <typename Emit>
bool EncodeUtf16(std::string_view S, Emit EmitUnit) {
  std::size_t pos = 0;
  while (pos < S.size()) {
    char32_t c = NextCodePoint(S, pos);  // strict: overlong forms and surrogates are invalid
    // NextCodePoint marks an invalid byte by a value from 0x110000 up.
    if (c > 0x10FFFF) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      EmitUnit(static_cast<char16_t>(0xD800 + (c >> 10)));
      EmitUnit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      EmitUnit(static_cast<char16_t>(c));
    }
  }
  return true;
}

}  // namespace

bool AppendUtf16LE(std::string_view S, std::string& Out, std::size_t& Units) {
  std::string bytes;
  // Enough for any text: a character of one to three bytes makes one unit, one of four bytes makes
  // two.
  bytes.reserve(S.size() * 2);
  std::size_t count = 0;
  bool ok = EncodeUtf16(S, [&](char16_t U) {
    bytes += static_cast<char>(U & 0xFF);
    bytes += static_cast<char>(U >> 8);
    ++count;
  });
  if (!ok) return false;
  Out += bytes;
  Units += count;
  return true;
}

std::ptrdiff_t Utf16Length(std::string_view S) {
  std::ptrdiff_t count = 0;
  if (!EncodeUtf16(S, [&](char16_t) { ++count; })) return -1;
  return count;
}

bool AppendUtf8FromUtf16LE(const std::uint8_t* Data, std::size_t Units, std::string& Out) {
  return DecodeUtf16(
      Units, [&](std::size_t I) { return static_cast<char32_t>(Data[2 * I] | (Data[2 * I + 1] << 8)); }, Out);
}

std::u16string Utf8ToUtf16(std::string_view S) {
  std::u16string out;
  out.reserve(S.size());
  if (!EncodeUtf16(S, [&](char16_t U) { out += U; })) throw Exception(kTextNotUtf8);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view S) {
  std::string out;
  if (!DecodeUtf16(
          S.size(), [&](std::size_t I) { return static_cast<char32_t>(S[I]); }, out))
    throw Exception(kTextLoneSurrogate);
  return out;
}

}  // namespace orvex
