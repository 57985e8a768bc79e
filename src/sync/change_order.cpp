#include "sync/change_order.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sync/change_list.h"
#include "util/text_compare.h"

namespace orvex {

bool PutAddsAfterDeletesBelow(const TStringList& Changes, TStringList& Ordered) {
  // The directories above each delete (folded), with the last delete below
  // each. Deletes are few; the adds of a first sync are many, so an add is
  // folded only when its length is one of a directory's.
  std::unordered_map<std::string, int> lastDeleteBelow;
  std::set<std::size_t> lengths;
  for (int i = 0; i < Changes.Count(); ++i) {
    if (Changes.Objects(i) != foDelete) continue;
    const std::string& key = Changes[i];
    for (std::size_t cut = key.find_first_of("\\/"); cut != std::string::npos;
         cut = key.find_first_of("\\/", cut + 1)) {
      std::string dir = FoldText(key.substr(0, cut));
      std::replace(dir.begin(), dir.end(), '/', '\\');
      lastDeleteBelow[dir] = i;
      lengths.insert(cut);
    }
  }
  if (lastDeleteBelow.empty()) return false;
  std::multimap<int, int> movedAfter;  // the last delete's index -> the add's
  std::vector<bool> moved(Changes.Count(), false);
  for (int i = 0; i < Changes.Count(); ++i) {
    if (Changes.Objects(i) != foAdd || !lengths.count(Changes[i].size())) continue;
    std::string key = FoldText(Changes[i]);
    std::replace(key.begin(), key.end(), '/', '\\');
    auto below = lastDeleteBelow.find(key);
    if (below == lastDeleteBelow.end() || below->second < i) continue;
    movedAfter.emplace(below->second, i);
    moved[i] = true;
  }
  if (movedAfter.empty()) return false;
  Ordered.Clear();
  for (int i = 0; i < Changes.Count(); ++i) {
    if (!moved[i]) Ordered.Add(Changes[i], Changes.Objects(i));
    auto [first, last] = movedAfter.equal_range(i);
    for (auto it = first; it != last; ++it) Ordered.Add(Changes[it->second], Changes.Objects(it->second));
  }
  return true;
}

}  // namespace orvex
