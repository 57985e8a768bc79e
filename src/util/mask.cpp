/*
 * Splits separated lists and matches text against wildcard masks. MatchMaskList walks a list with
 * ExtractToken and hands each token to MatchMask until one matches. MatchMask steps through text
 * and mask together by code point, asking Classify what each mask character means under the given
 * options.
 */
#include "util/mask.h"

#include "util/text_compare.h"

namespace orvex {

// Pos is left on the separator, not after it, so that a trailing empty token stays visible to the
// loop: in "a," the first call returns "a" with Pos 1, and the second steps to 2 and returns "".
std::string ExtractToken(std::string_view S, std::size_t& Pos, char Sep) {
  if (Pos < S.size() && S[Pos] == Sep) ++Pos;
  if (Pos >= S.size()) {
    Pos = S.size();
    return std::string();
  }
  std::size_t end = S.find(Sep, Pos);
  if (end == std::string_view::npos) end = S.size();
  std::string token(S.substr(Pos, end - Pos));
  Pos = end;
  return token;
}

int CountTokens(std::string_view S, char Sep, std::size_t Start) {
  int count = 1;
  for (std::size_t i = Start; i < S.size(); ++i)
    if (S[i] == Sep) ++count;
  return count;
}

void AppendWithSep(std::string& S, std::string_view Item, std::string_view Sep) {
  if (!S.empty()) S.append(Sep);
  S.append(Item);
}

namespace {

enum class MaskClass { Run, One, Escape, Literal };

MaskClass Classify(char32_t C, std::uint16_t Options) {
  const bool starQuestion = !(Options & moNoStarQuestion);
  const bool percentUnderscore = !(Options & moNoPercentUnderscore);
  const char32_t escape = Options & 0xFF;
  // Wildcards are tested before the escape, so an escape character that is also an active wildcard
  // acts as the wildcard.
  if ((C == '*' && starQuestion) || (C == '%' && percentUnderscore)) return MaskClass::Run;
  if ((C == '?' && starQuestion) || (C == '_' && percentUnderscore)) return MaskClass::One;
  if (escape != 0 && C == escape) return MaskClass::Escape;
  return MaskClass::Literal;
}

}  // namespace

// The greedy matcher with one back-track point: a later run can always
// absorb what an earlier run would have taken, so only the last run needs to
// be retried, which keeps the time at O(|S| * |Mask|) where the naive
// recursion of "run empty or one longer" is exponential.
bool MatchMask(std::string_view S, std::string_view Mask, std::uint16_t Options) {
  const bool ignoreCase = Options & moIgnoreCase;
  std::size_t si = 0, mi = 0;
  std::size_t starMi = std::string_view::npos, starSi = 0;
  while (si < S.size()) {
    if (mi < Mask.size()) {
      std::size_t next = mi;
      char32_t m = NextCodePoint(Mask, next);
      switch (Classify(m, Options)) {
        case MaskClass::Run:
          // The run first takes no characters. The saved pair says where the mask resumes and
          // where in S the run currently ends.
          starMi = next;
          starSi = si;
          mi = next;
          continue;
        case MaskClass::One:
          NextCodePoint(S, si);
          mi = next;
          continue;
        case MaskClass::Escape: {
          // An escape that ends the mask has nothing to make literal and counts as a mismatch.
          if (next < Mask.size()) {
            std::size_t after = next;
            char32_t literal = NextCodePoint(Mask, after);
            std::size_t sNext = si;
            if (NextCodePoint(S, sNext) == literal) {
              si = sNext;
              mi = after;
              continue;
            }
          }
          break;
        }
        case MaskClass::Literal: {
          std::size_t sNext = si;
          char32_t c = NextCodePoint(S, sNext);
          if (c == m || (ignoreCase && SameCharLocale(c, m))) {
            si = sNext;
            mi = next;
            continue;
          }
          break;
        }
      }
    }
    if (starMi == std::string_view::npos) return false;
    // The last run takes one more character and the mask restarts just after it. For "aab" and
    // "*ab", the first try fails at the second "a"; the retry from index 1 then matches "ab".
    NextCodePoint(S, starSi);
    si = starSi;
    mi = starMi;
  }
  // S is used up, so what is left of the mask must be able to match nothing: "ab" matches "ab*"
  // but not "ab?".
  while (mi < Mask.size()) {
    std::size_t next = mi;
    if (Classify(NextCodePoint(Mask, next), Options) != MaskClass::Run) return false;
    mi = next;
  }
  return true;
}

bool MatchMaskList(std::string_view S, std::string_view MaskList, std::uint16_t Options, char Sep) {
  std::size_t pos = 0;
  while (pos < MaskList.size()) {
    if (MatchMask(S, ExtractToken(MaskList, pos, Sep), Options)) return true;
  }
  return false;
}

}  // namespace orvex
