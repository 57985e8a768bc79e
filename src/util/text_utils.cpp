/*
 * Cuts, trims and searches short texts, handing back copies so that results do not depend on the
 * input's lifetime. ExtractValue takes a line out of a list by combining the TStringList lookup
 * with ValuePart, and the splitting, number and search helpers build on Trim, SplitAt, SameText
 * and SameTextLocale. Positions count bytes, not characters.
 */
#include "util/text_utils.h"

#include <charconv>

#include "util/text_compare.h"

namespace orvex {

std::string ValuePart(std::string_view Line, bool WholeIfNoEq) {
  auto eq = Line.find('=');
  if (eq == std::string_view::npos) return WholeIfNoEq ? std::string(Line) : std::string();
  return std::string(Line.substr(eq + 1));
}

std::string ExtractValue(TStringList& List, std::string_view Name) {
  int index = List.IndexOfName(Name);
  if (index < 0) return "";
  // Copied before Delete, which destroys the line. With duplicate names, each call takes the next
  // one.
  std::string value = ValuePart(List[index], false);
  List.Delete(index);
  return value;
}

std::string Trim(std::string_view S) {
  // The unsigned casts below keep UTF-8 bytes from 0x80 up from counting as negative, and so as
  // blanks, where char is signed.
  std::size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return std::string(S.substr(b, e - b));
}

long long StrToIntDef(std::string_view Text, long long Default) {
  std::string trimmed = Trim(Text);
  std::string_view S = trimmed;
  // from_chars accepts a minus sign but no plus.
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  long long value = 0;
  auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), value);
  // The end check refuses trailing text, so "12x" gives Default.
  if (S.empty() || ec != std::errc() || end != S.data() + S.size()) return Default;
  return value;
}

bool SplitAt(std::string_view S, char Ch, std::string& Left, std::string& Right) {
  auto at = S.find(Ch);
  if (at == std::string_view::npos) {
    Left = std::string(S);
    Right.clear();
    return false;
  }
  // S must not view Left, which is overwritten before Right is cut from S. "a=b=c" at '=' gives
  // "a" and "b=c".
  Left = std::string(S.substr(0, at));
  Right = std::string(S.substr(at + 1));
  return true;
}

bool SplitAtTrim(std::string_view S, char Ch, std::string& Left, std::string& Right) {
  bool found = SplitAt(S, Ch, Left, Right);
  Left = Trim(Left);
  Right = Trim(Right);
  return found;
}

bool StartsText(std::string_view S, std::string_view Prefix) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

int IndexOfText(std::string_view S, const std::vector<std::string>& Items) {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (SameText(Items[i], S)) return static_cast<int>(i);
  return -1;
}

int IndexOfTextLocale(std::string_view S, const std::vector<std::string>& Items) {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (SameTextLocale(Items[i], S)) return static_cast<int>(i);
  return -1;
}

std::string ReplaceChars(std::string_view S, std::string_view Chars, char NewChar) {
  std::string result;
  result.reserve(S.size());
  for (char c : S) {
    if (Chars.find(c) == std::string_view::npos)
      result += c;
    else if (NewChar != '\0')
      result += NewChar;
  }
  return result;
}

std::string ToLineFeeds(std::string_view S) {
  std::string result;
  result.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\r') {
      result += S[i];
    } else {
      result += '\n';
      // Skip the LF of a CR LF pair, so "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < S.size() && S[i + 1] == '\n') ++i;
    }
  }
  return result;
}

void TakeWhileIn(std::string_view Text, std::size_t& Pos, std::string_view CharSet, std::string& Out) {
  std::size_t start = Pos;
  while (Pos < Text.size() && CharSet.find(Text[Pos]) != std::string_view::npos) ++Pos;
  // substr throws when its start lies past the end, so a Pos beyond Text is clamped and gives an
  // empty Out.
  Out = std::string(Text.substr(start < Text.size() ? start : Text.size(), Pos - start));
}

void AppendChars(std::string& S, const char* Buffer, std::ptrdiff_t Count) {
  if (Count > 0 && Buffer) S.append(Buffer, static_cast<std::size_t>(Count));
}

}  // namespace orvex
