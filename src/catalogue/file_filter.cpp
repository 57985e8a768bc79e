#include "catalogue/file_filter.h"

#include "util/text_utils.h"

namespace orvex {

namespace {

constexpr char kKeyDir[] = "dir";
constexpr char kKeyInMask[] = "inmask";
constexpr char kKeyExMask[] = "exmask";
constexpr char kKeyExDir[] = "exdir";
constexpr char kKeyExPath[] = "expath";
constexpr char kKeyRecurse[] = "recurse";

}  // namespace

void InitFileFilter(TFileFilter& Filter) { Filter.Options = 0; }

void LoadFileFilter(TFileFilter& Filter, const TStringList& List) {
  InitFileFilter(Filter);
  Filter.Dir = List.Values(kKeyDir);
  Filter.InMask = List.Values(kKeyInMask);
  Filter.ExMask = List.Values(kKeyExMask);
  Filter.ExDir = List.Values(kKeyExDir);
  Filter.ExPath = List.Values(kKeyExPath);
  if (StrToIntDef(List.Values(kKeyRecurse), 1) == 0) Filter.Options |= NoRecurse;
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
