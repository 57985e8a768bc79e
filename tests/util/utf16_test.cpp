/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, using known byte sequences and
 * malformed input. The Append functions report failure by returning false and leave their outputs
 * as they were, Utf16Length returns -1, and the string-returning forms throw.
 */
#include "util/utf16.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"

namespace orvex {
namespace {

std::string Hex(const std::string& Bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so the shift gives a valid index into
  // digits.
  for (unsigned char c : Bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Units counts 16-bit units, not characters or bytes. U+1F600 less 0x10000 is 0xF600, which splits
// into D83D and DE00: two units, stored low byte first as 3D D8 00 DE.
struct TUtf16Case {
  const char* Utf8;
  const char* Utf16LEHex;
  std::size_t Units;
};

// Known answers: ASCII, Cyrillic (two-byte UTF-8), a BMP symbol (three
// bytes) and a character beyond the BMP (a surrogate pair).
const TUtf16Case kCases[] = {
    {"", "", 0},
    {"abc", "61 00 62 00 63 00", 3},
    {"Файл", "24 04 30 04 39 04 3B 04", 4},
    {"\xE2\x82\xAC", "AC 20", 1},            // U+20AC
    {"\xF0\x9F\x98\x80", "3D D8 00 DE", 2},  // U+1F600
};

TEST(Utf16, ConvertsBothWaysByteForByte) {
  for (const TUtf16Case& c : kCases) {
    SCOPED_TRACE(c.Utf8);
    std::string wide;
    std::size_t units = 0;
    ASSERT_TRUE(AppendUtf16LE(c.Utf8, wide, units));
    EXPECT_EQ(Hex(wide), c.Utf16LEHex);
    EXPECT_EQ(units, c.Units);
    EXPECT_EQ(Utf16Length(c.Utf8), static_cast<std::ptrdiff_t>(c.Units));
    std::string back;
    ASSERT_TRUE(AppendUtf8FromUtf16LE(reinterpret_cast<const std::uint8_t*>(wide.data()), units, back));
    EXPECT_EQ(back, c.Utf8);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.Utf8)), c.Utf8);
  }
}

TEST(Utf16, RefusesInvalidUtf8) {
  const char* bad[] = {"\xFF",
                       "a\xC3",
                       "\xC0\xAF" /* overlong */,
                       "\xED\xA0\x80" /* surrogate */,
                       "\xF4\x90\x80\x80" /* above U+10FFFF */,
                       "\x80"};
  for (const char* s : bad) {
    SCOPED_TRACE(Hex(s));
    // Preset values show that a refused string changes neither output, even for "a\xC3", where a
    // valid letter comes before the cut-off sequence.
    std::string out = "keep";
    std::size_t units = 7;
    EXPECT_FALSE(AppendUtf16LE(s, out, units));
    EXPECT_EQ(out, "keep");
    EXPECT_EQ(units, 7u);
    EXPECT_EQ(Utf16Length(s), -1);
    EXPECT_THROW(Utf8ToUtf16(s), Exception);
  }
}

TEST(Utf16, RefusesUnpairedSurrogates) {
  const std::uint8_t loneHigh[] = {0x3D, 0xD8, 0x61, 0x00};
  const std::uint8_t loneLow[] = {0x00, 0xDE};
  // The "a" before the lone high surrogate is valid, yet out must still be empty afterwards.
  const std::uint8_t highAtEnd[] = {0x61, 0x00, 0x3D, 0xD8};
  std::string out;
  EXPECT_FALSE(AppendUtf8FromUtf16LE(loneHigh, 2, out));
  EXPECT_FALSE(AppendUtf8FromUtf16LE(loneLow, 1, out));
  EXPECT_FALSE(AppendUtf8FromUtf16LE(highAtEnd, 2, out));
  EXPECT_EQ(out, "");
  EXPECT_THROW(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), Exception);
}

}  // namespace
}  // namespace orvex
