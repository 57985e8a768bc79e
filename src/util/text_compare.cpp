/*
 * Compares and folds UTF-8 texts by turning them into sequences of folded code points.
 * NextCodePoint decodes one character strictly, FoldCodePoint maps it to its lower-case partner by
 * range arithmetic, and CompareTextLocale stops at the first pair that differs. SameTextLocale and
 * FoldText rest on the same two steps, so texts that compare equal also fold to equal bytes.
 * CompareText and SameText work on single bytes and fold A to Z alone. No state is kept between
 * calls.
 */
#include "util/text_compare.h"

#include <algorithm>

namespace orvex {

namespace {

// One past the last Unicode code point, 0x10FFFF. FoldCodePoint returns such values unchanged, so
// byte 0xFF stays 0x1100FF and never equals a real character.
constexpr char32_t kInvalidBase = 0x110000;

inline unsigned char AsciiLower(unsigned char C) { return (C >= 'A' && C <= 'Z') ? C + 32 : C; }

}  // namespace

char32_t FoldCodePoint(char32_t C) {
  if (C < 0x80) return AsciiLower(static_cast<unsigned char>(C));
  // 0xD7 is the multiplication sign and has no case.
  if (C < 0x100) return (C >= 0xC0 && C <= 0xDE && C != 0xD7) ? C + 32 : C;
  if (C < 0x180) {
    // Latin Extended-A: pairs of upper (even) and lower (odd), except two runs
    // where the upper letter has the odd code.
    if (C == 0x130 || C == 0x131 || C == 0x138 || C == 0x149 || C == 0x17F) return C;
    if (C == 0x178) return 0xFF;
    // In these runs the odd code is the capital: 0x139 becomes 0x13A, while 0x13A stays.
    if ((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E)) return (C & 1) ? C + 1 : C;
    return (C & 1) ? C : C + 1;
  }
  if (C >= 0x370 && C < 0x400) {
    if (C >= 0x391 && C <= 0x3AB && C != 0x3A2) return C + 32;
    if (C == 0x386) return 0x3AC;
    if (C >= 0x388 && C <= 0x38A) return C + 37;
    if (C == 0x38C) return 0x3CC;
    if (C == 0x38E || C == 0x38F) return C + 63;
    // Both small sigmas and the capital, 0x3A3, meet at 0x3C3.
    if (C == 0x3C2) return 0x3C3;  // final sigma
    return C;
  }
  if (C >= 0x400 && C < 0x530) {
    // 0x401 becomes 0x451 here; the next range has a distance of 32, as from 0x410 to 0x430.
    if (C < 0x410) return C + 80;
    if (C < 0x430) return C + 32;
    if (C < 0x460) return C;
    if ((C >= 0x460 && C <= 0x481) || (C >= 0x48A && C <= 0x4BF) || (C >= 0x4D0 && C <= 0x52F))
      return (C & 1) ? C : C + 1;
    if (C == 0x4C0) return 0x4CF;
    if (C >= 0x4C1 && C <= 0x4CE) return (C & 1) ? C + 1 : C;
    return C;
  }
  return C;
}

char32_t NextCodePoint(std::string_view S, std::size_t& Pos) {
  auto b0 = static_cast<unsigned char>(S[Pos]);
  if (b0 < 0x80) {
    ++Pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 could start just overlong forms, and bytes above 0xF4 lie beyond Unicode, so
  // they keep len at 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  }
  if (len == 0 || Pos + len > S.size()) {
    ++Pos;
    return kInvalidBase + b0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(S[Pos + k]);
    if ((b & 0xC0) != 0x80) {
      // Step over the lead byte alone, so the byte that broke the sequence is decoded in its own
      // right: E2 41 gives 0x1100E2, then 'A'.
      ++Pos;
      return kInvalidBase + b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 80 decodes to 0, below its min of 0x800, and is refused as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++Pos;
    return kInvalidBase + b0;
  }
  Pos += len;
  return cp;
}

int CompareTextLocale(std::string_view A, std::string_view B) {
  // Identical bytes are identical characters: skip the common byte prefix
  // (list keys share long ones), backing up to the start of the character
  // in which the texts part, and fold only from there.
  std::size_t n = A.size() < B.size() ? A.size() : B.size();
  std::size_t k =
      static_cast<std::size_t>(std::mismatch(A.begin(), A.begin() + n, B.begin()).first - A.begin());
  // Needed for É (C3 89) and é (C3 A9): the bytes part at k = 1, inside the character, and
  // stepping back to 0 lets both decode and fold to 0xE9.
  auto continues = [](std::string_view S, std::size_t K) {
    return K < S.size() && (static_cast<unsigned char>(S[K]) & 0xC0) == 0x80;
  };
  while (k > 0 && (continues(A, k) || continues(B, k))) --k;
  std::size_t i = k, j = k;
  while (i < A.size() && j < B.size()) {
    auto a = static_cast<unsigned char>(A[i]);
    auto b = static_cast<unsigned char>(B[j]);
    if ((a | b) < 0x80) {  // the common case: two ASCII characters
      a = AsciiLower(a);
      b = AsciiLower(b);
      if (a != b) return a < b ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    char32_t ca = FoldCodePoint(NextCodePoint(A, i));
    char32_t cb = FoldCodePoint(NextCodePoint(B, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // A text that is a prefix of the other sorts first.
  if (i < A.size()) return 1;
  if (j < B.size()) return -1;
  return 0;
}

bool SameTextLocale(std::string_view A, std::string_view B) {
  if (A.size() == B.size() && A == B) return true;
  return CompareTextLocale(A, B) == 0;
}

bool SameCharLocale(char32_t A, char32_t B) { return A == B || FoldCodePoint(A) == FoldCodePoint(B); }

int CompareText(std::string_view A, std::string_view B) {
  std::size_t n = A.size() < B.size() ? A.size() : B.size();
  for (std::size_t k = 0; k < n; ++k) {
    auto a = AsciiLower(static_cast<unsigned char>(A[k]));
    auto b = AsciiLower(static_cast<unsigned char>(B[k]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && CompareText(A, B) == 0;
}

void AppendCodePoint(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

std::string FoldText(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  std::size_t i = 0;
  while (i < S.size()) {
    auto b = static_cast<unsigned char>(S[i]);
    if (b < 0x80) {
      out += static_cast<char>(AsciiLower(b));
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t c = NextCodePoint(S, i);
    // AppendCodePoint cannot encode these values, so the raw byte is copied.
    if (c >= kInvalidBase)
      out += S[start];
    else
      AppendCodePoint(out, FoldCodePoint(c));
  }
  return out;
}

}  // namespace orvex
