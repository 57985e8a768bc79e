/*
 * Converts class and interface identities between TGUID fields and braced text, and defines the
 * well-known interface identities. The parser reports unusable text as an empty result, and
 * StringToGUID turns that into an exception.
 */
#include "com/guid.h"

#include <cstdio>

#include "base/format.h"
#include "com/com_texts.h"
#include "com/hresult.h"

namespace orvex {

const TGUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const TGUID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const TGUID IID_ISupportErrorInfo{
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

std::string GUIDToString(const TGUID& G) {
  // 38 characters of text plus the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", G.D1, G.D2, G.D3,
                G.D4[0], G.D4[1], G.D4[2], G.D4[3], G.D4[4], G.D4[5], G.D4[6], G.D4[7]);
  return text;
}

namespace {

// Gives -1 for a non-digit, which the parser tests before it combines two digits into a byte.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<TGUID> TryStringToGUID(std::string_view S) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: positions of the hyphens fixed.
  if (S.size() != 38 || S.front() != '{' || S.back() != '}') return std::nullopt;
  if (S[9] != '-' || S[14] != '-' || S[19] != '-' || S[24] != '-') return std::nullopt;
  std::uint8_t bytes[16];
  int n = 0;
  for (std::size_t i = 1; i < 37;) {
    if (S[i] == '-') {
      ++i;
      continue;
    }
    int hi = HexValue(S[i]), lo = HexValue(S[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "C0" gives 12 << 4 | 0 = 0xC0.
    bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  TGUID g;
  // The text has the most significant byte first. Shifting makes the result independent of the
  // machine's byte order: 00 02 04 00 becomes 0x00020400.
  g.D1 =
      std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
  g.D2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  g.D3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  // The last eight bytes stay in text order.
  for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
  return g;
}

TGUID StringToGUID(std::string_view S) {
  if (auto g = TryStringToGUID(S)) return *g;
  throw EOleSysError(Format(kTextBadGuidText, {S}), CO_E_CLASSSTRING);
}

}  // namespace orvex
