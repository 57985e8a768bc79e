#include "sync/unlistable_keys.h"

#include <algorithm>
#include <set>

#include "catalogue/list_format.h"
#include "util/text_compare.h"

namespace orvex {

namespace {

std::string_view TrimTrailingBlanks(std::string_view Key) {
  while (!Key.empty() && Key.back() == ' ') Key.remove_suffix(1);
  return Key;
}

// Removes from List the keys Drop selects, and in each run of keys equal
// without regard to case (the list is sorted, so they follow one another)
// those whose bytes differ from the run's least: the walk keeps the name
// first in byte order. Report gets each with its reason.
int RemoveKeysAndCaseTwins(THashList& List,
                           const std::function<bool(std::string_view, TLeftOutReason&)>& Drop,
                           const TLeftOutKeyReport& Report) {
  std::set<const char*> twins;  // the keys' places in the list's text
  for (int first = 0; first < List.Count();) {
    int end = first + 1;
    std::string_view least = List.Key(first);
    for (; end < List.Count() && CompareListKeys(List.Key(end), least) == 0; ++end)
      least = std::min(least, List.Key(end));
    for (int i = first; end - first > 1 && i < end; ++i)
      if (List.Key(i) != least) twins.insert(List.Key(i).data());
    first = end;
  }
  return List.RemoveKeys([&](std::string_view Key) {
    TLeftOutReason why = TLeftOutReason::lrCaseTwin;
    if (!twins.count(Key.data()) && !Drop(Key, why)) return false;
    if (Report) Report(Key, why);
    return true;
  });
}

}  // namespace

bool KeyLeftOut(std::string_view Key, TListKind Kind, TLeftOutReason& Why) {
  if (Key.empty()) return false;
  std::size_t start = 0;
  while (start <= Key.size()) {
    std::size_t end = Key.find('\\', start);
    if (end == std::string_view::npos) end = Key.size();
    std::string_view name = Key.substr(start, end - start);
    if (name.find(kNameBackslash) != std::string_view::npos) {
      Why = TLeftOutReason::lrBackslash;
      return true;
    }
    if (!IsListableName(name, Why)) return true;
    start = end + 1;
  }
  bool readsBack = Kind == lkMD5 ? MD5LineReadsBack(Key) : Kind == lkSFV ? SFVLineReadsBack(Key) : true;
  if (!readsBack) Why = TLeftOutReason::lrNoReadBack;
  return !readsBack;
}

int RemoveUnlistableKeys(THashList& Master, THashList* Target, const TLeftOutKeyReport& Report) {
  const TListKind kind = Master.Kind();
  // Trimmed forms of SFV keys that end in blanks, folded.
  std::set<std::string> shorter;
  auto drop = [&](std::string_view Key, TLeftOutReason& Why) {
    if (!KeyLeftOut(Key, kind, Why)) return false;
    std::string_view trimmed = TrimTrailingBlanks(Key);
    if (kind == lkSFV && trimmed.size() < Key.size()) shorter.insert(FoldText(trimmed));
    return true;
  };
  int removed = RemoveKeysAndCaseTwins(Master, drop, Report);
  if (Target) RemoveKeysAndCaseTwins(*Target, drop, {});
  if (shorter.empty()) return removed;
  auto shadowed = [&](std::string_view Key) { return shorter.count(FoldText(Key)) > 0; };
  removed += Master.RemoveKeys([&](std::string_view Key) {
    if (!shadowed(Key)) return false;
    if (Report) Report(Key, TLeftOutReason::lrNoReadBack);
    return true;
  });
  if (Target) Target->RemoveKeys(shadowed);
  return removed;
}

}  // namespace orvex
