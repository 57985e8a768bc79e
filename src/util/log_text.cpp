/*
 * Decodes text one code point at a time and writes control characters and invalid bytes as visible
 * escapes, counting on past the limit so that the closing note can give the full length.
 */
#include "util/log_text.h"

#include <algorithm>

#include "base/format.h"
#include "util/text_compare.h"
#include "util/util_texts.h"

namespace orvex {

namespace {

void AppendHex(std::string& Out, unsigned Byte) {
  const char* digits = "0123456789ABCDEF";
  Out += "\\x";
  Out += digits[Byte >> 4];
  Out += digits[Byte & 15];
}

}  // namespace

std::string EscapeForLog(std::string_view Text) {
  std::string out;
  out.reserve(std::min(Text.size(), kMaxLoggedTextChars * 2));
  std::size_t chars = 0, pos = 0;
  while (pos < Text.size()) {
    std::size_t start = pos;
    char32_t c = NextCodePoint(Text, pos);
    if (++chars > kMaxLoggedTextChars) continue;  // counted, not kept
    // Values from 0x110000 up lie beyond Unicode and carry an undecodable byte as their offset:
    // byte 0xFF arrives as 0x1100FF.
    if (c >= 0x110000) {
      AppendHex(out, static_cast<unsigned>(c - 0x110000));
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, static_cast<unsigned>(c));
    } else if (c >= 0x80 && c < 0xA0) {
      // The source bytes are escaped, not the code point: U+0085, stored as C2 85, becomes
      // "\xC2\x85".
      for (std::size_t i = start; i < pos; ++i) AppendHex(out, static_cast<unsigned char>(Text[i]));
    } else {
      out.append(Text.substr(start, pos - start));
    }
  }
  if (chars > kMaxLoggedTextChars) out += Format(kTextCutNote, {std::to_string(chars)});
  return out;
}

}  // namespace orvex
