/*
 * Decides from a path string alone whether a walk under a filter would leave it out, and moves the
 * filter to and from settings lines. The file test hands the parent part of the path to the
 * directory test before it looks at the file's own name, so both share one rule for directories.
 * Loading and saving go through the same key constants, which keeps the two in step.
 */
#include "catalogue/file_filter.h"

#include "util/mask.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

constexpr std::string_view kKeyDir = "dir";
constexpr std::string_view kKeyInMask = "inmask";
constexpr std::string_view kKeyExMask = "exmask";
constexpr std::string_view kKeyExDir = "exdir";
constexpr std::string_view kKeyExPath = "expath";
constexpr std::string_view kKeyRecurse = "recurse";

}  // namespace

void InitFileFilter(TFileFilter& Filter) { Filter.Options = 0; }

bool FilterExcludesDir(const TFileFilter& Filter, std::string_view RelDir) {
  if (Filter.Options & NoRecurse) return true;
  // Each pass tests one component and the prefix that ends with it: for "a\b", first name "a" with
  // path "a", then name "b" with path "a\b". An empty RelDir still gets one pass, with both empty.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = RelDir.find('\\', start);
    std::string_view name =
        RelDir.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string_view path = RelDir.substr(0, end);
    // The same tests the walk makes of each directory on its way down.
    if (!Filter.ExDir.empty() && MatchMaskList(name, Filter.ExDir, moFilter, ';')) return true;
    if (!Filter.ExPath.empty() && MatchMaskList(path, Filter.ExPath, moFilter, ';')) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool FilterExcludesFile(const TFileFilter& Filter, std::string_view RelPath) {
  std::size_t slash = RelPath.rfind('\\');
  // A file directly in the root has no separator and skips this test, so NoRecurse keeps "x.txt"
  // but drops "a\x.txt".
  if (slash != std::string_view::npos && FilterExcludesDir(Filter, RelPath.substr(0, slash))) return true;
  std::string_view name = slash == std::string_view::npos ? RelPath : RelPath.substr(slash + 1);
  if (!Filter.InMask.empty() && Filter.InMask != "*" && !MatchMaskList(name, Filter.InMask, moFilter, ';'))
    return true;
  if (!Filter.ExMask.empty() && MatchMaskList(name, Filter.ExMask, moFilter, ';')) return true;
  // The directory test saw only the prefixes above the file, so the full path is matched here.
  return !Filter.ExPath.empty() && MatchMaskList(RelPath, Filter.ExPath, moFilter, ';');
}

bool FilterExcludesNothing(const TFileFilter& Filter) {
  return !(Filter.Options & NoRecurse) && (Filter.InMask.empty() || Filter.InMask == "*") &&
         Filter.ExMask.empty() && Filter.ExDir.empty() && Filter.ExPath.empty();
}

void LoadFileFilter(TFileFilter& Filter, const TStringList& List) {
  // Drops every option bit, LinksBeneathRoot included; a caller that wants that one must set it
  // after loading.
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
