#include "catalogue/file_filter.h"

#include <cctype>

namespace orvex {

namespace {

constexpr char kKeyDir[] = "dir";
constexpr char kKeyInMask[] = "inmask";
constexpr char kKeyExMask[] = "exmask";
constexpr char kKeyExDir[] = "exdir";
constexpr char kKeyExPath[] = "expath";
constexpr char kKeyRecurse[] = "recurse";

// An integer in decimal (leading blanks and a sign allowed, nothing after
// the digits), or Default.
long long ToIntDef(const std::string& S, long long Default) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  bool negative = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  if (i >= S.size()) return Default;
  long long value = 0;
  for (; i < S.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(S[i]))) return Default;
    if (value > 100000000000000000LL) return Default;  // out of range
    value = value * 10 + (S[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

void InitFileFilter(TFileFilter& Filter) { Filter.Options = 0; }

void LoadFileFilter(TFileFilter& Filter, const TStringList& List) {
  InitFileFilter(Filter);
  Filter.Dir = List.Values(kKeyDir);
  Filter.InMask = List.Values(kKeyInMask);
  Filter.ExMask = List.Values(kKeyExMask);
  Filter.ExDir = List.Values(kKeyExDir);
  Filter.ExPath = List.Values(kKeyExPath);
  if (ToIntDef(List.Values(kKeyRecurse), 1) == 0) Filter.Options |= NoRecurse;
}

void SaveFileFilter(const TFileFilter& Filter, TStringList& List) {
  List.SetValue(kKeyDir, Filter.Dir);
  List.SetValue(kKeyInMask, Filter.InMask);
  List.SetValue(kKeyExMask, Filter.ExMask);
  List.SetValue(kKeyExDir, Filter.ExDir);
  List.SetValue(kKeyExPath, Filter.ExPath);
  List.SetValue(kKeyRecurse, (Filter.Options & NoRecurse) ? "0" : "1");
}

}  // namespace orvex
