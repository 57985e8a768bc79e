#pragma once
// Separated lists and the wildcard matcher shared by the file filter, the
// settings and the command line.
//
// Positions are 0-based byte indices into the text. "One character" of the
// matcher is one code point (a byte that is not valid UTF-8 counts as one
// character). Pure functions; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

// Reads the token at Pos. When S[Pos] is Sep, Pos first moves past it; the
// token runs from there up to the next Sep or the end of S, and Pos is left
// on that Sep (or at S.size()). An empty token is returned as "". Loop with
// `while (Pos < S.size())` to visit every token, a trailing empty one included.
std::string ExtractToken(std::string_view S, std::size_t& Pos, char Sep);

// 1 + the number of Sep characters at or after Start.
int CountTokens(std::string_view S, char Sep, std::size_t Start = 0);

// Appends Sep first when S is not empty, then Item.
void AppendWithSep(std::string& S, std::string_view Item, std::string_view Sep);

// Match options: the low byte is the escape character (0: none); the high
// byte holds the flags below.
constexpr std::uint16_t moIgnoreCase = 0x0100;           // letters compared without regard to case
constexpr std::uint16_t moNoStarQuestion = 0x0800;       // "*" and "?" are ordinary characters
constexpr std::uint16_t moNoPercentUnderscore = 0x1000;  // "%" and "_" are ordinary characters
// What the file filter uses: case-insensitive, all four wildcards, no escape.
constexpr std::uint16_t moFilter = moIgnoreCase;

// True when the whole of S matches the whole of Mask. "*" and "%" match any
// run of characters (the backslash included), "?" and "_" exactly one; the
// escape character makes the next mask character literal and exact. Runs in
// O(|S| * |Mask|) at worst, whatever the mask.
bool MatchMask(std::string_view S, std::string_view Mask, std::uint16_t Options);

// True when S matches one of the tokens of MaskList (split with ExtractToken,
// not trimmed; an empty token matches only the empty string). An empty
// MaskList has no tokens and matches nothing.
bool MatchMaskList(std::string_view S, std::string_view MaskList, std::uint16_t Options, char Sep);

}  // namespace orvex
