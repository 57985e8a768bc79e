#pragma once
// The one comparison "without regard to case" of the whole program: relative
// paths, list keys, setting names, masks and extensions all use it.
//
// Texts are UTF-8. Each is decoded into code points, which are compared after
// simple case folding (Latin, Latin-1, Latin Extended-A, Greek and Cyrillic);
// a byte that is not part of valid UTF-8 compares as itself, after every code
// point. Ordering is by folded code point, so it agrees with SameTextLocale.
// Pure functions; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// The lower-case partner of a code point, or the code point itself.
char32_t FoldCodePoint(char32_t C);

// Decodes the character at S[Pos] and advances Pos past it. Returns the code
// point, or 0x110000 + byte for a byte that does not start valid UTF-8 (Pos
// then advances by one). Pos must be < S.size().
char32_t NextCodePoint(std::string_view S, std::size_t& Pos);

// <0, 0, >0 like strcmp, comparing folded code points.
int CompareTextLocale(std::string_view A, std::string_view B);

// True when A and B are equal without regard to case (CompareTextLocale == 0).
bool SameTextLocale(std::string_view A, std::string_view B);

// True when the single characters A and B (one code point each, or one
// invalid byte each) are equal without regard to case.
bool SameCharLocale(char32_t A, char32_t B);

// ASCII-only comparison without regard to case (letters A-Z only).
int CompareText(std::string_view A, std::string_view B);
bool SameText(std::string_view A, std::string_view B);

// The text with every character folded to lower case (for hashing keys).
std::string FoldText(std::string_view S);

// Encodes a code point below 0x110000 as UTF-8 and appends it to Out.
void AppendCodePoint(std::string& Out, char32_t C);

}  // namespace orvex
