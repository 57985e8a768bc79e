/*
 * Checks the file filter in two parts: its trip through "key=value" lines, and its verdict on
 * relative paths. The load and save tests work on a list of strings, so no descriptor file is
 * needed. The other tests set the filter's fields directly and ask the predicates, without
 * touching a disk. Relative paths are written with a backslash as the separator throughout.
 */
#include "catalogue/file_filter.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// A value counts as off only when it reads as the number zero: "-0" does, while "abc" and an empty
// value leave recursion on, as does a missing line.
TEST(LoadFileFilter, OnlyZeroTurnsRecursionOff) {
  struct Case {
    const char* Line;  // the "recurse" line, or nullptr for none
    bool NoRec;
  } cases[] = {{nullptr, false},    {"recurse=1", false}, {"recurse=2", false}, {"recurse=abc", false},
               {"recurse=", false}, {"recurse=0", true},  {"RECURSE=0", true},  {"recurse=-0", true}};
  for (const auto& c : cases) {
    TStringList list{"dir=/srv/a"};
    if (c.Line) list.Add(c.Line);
    TFileFilter filter;
    filter.Options = NoRecurse;  // must be reset by the load
    LoadFileFilter(filter, list);
    EXPECT_EQ((filter.Options & NoRecurse) != 0, c.NoRec) << (c.Line ? c.Line : "(none)");
  }
}

TEST(LoadFileFilter, ReadsEveryKeyWithoutRegardToCase) {
  TStringList list{"DIR=/srv/a", "inmask=*.txt;*.doc", "ExMask= x", "exdir=bin", "expath=a\\b=c", "other=1"};
  TFileFilter filter;
  // Left over from before the load, to show that the field is overwritten and not appended to.
  filter.InMask = "stale";
  LoadFileFilter(filter, list);
  EXPECT_EQ(filter.Dir, "/srv/a");
  EXPECT_EQ(filter.InMask, "*.txt;*.doc");
  EXPECT_EQ(filter.ExMask, " x");  // values are not trimmed
  EXPECT_EQ(filter.ExDir, "bin");
  // Only the first "=" splits a line; the second one belongs to the value.
  EXPECT_EQ(filter.ExPath, "a\\b=c");
  // A key missing from the list clears its field: InMask goes from "*.txt;*.doc" to empty.
  LoadFileFilter(filter, TStringList{});
  EXPECT_EQ(filter.InMask, "");
}

TEST(SaveFileFilter, WritesInOrderAndDropsEmptyMasks) {
  // The old exmask and expath have empty fields in the filter, so saving must remove their lines;
  // "keep" is no filter key and stays in front.
  TStringList list{"exmask=old", "keep=1", "expath=old"};
  TFileFilter filter;
  filter.Dir = "/srv/t";
  filter.InMask = "*.txt";
  filter.Options = NoRecurse;
  SaveFileFilter(filter, list);
  EXPECT_EQ(list, (TStringList{"keep=1", "dir=/srv/t", "inmask=*.txt", "recurse=0"}));
  filter.Options = 0;
  SaveFileFilter(filter, list);
  // Recursion is stored as an explicit 1, replacing the 0 of the first save.
  EXPECT_EQ(list.Values("recurse"), "1");
}

TEST(SaveFileFilter, RoundTrips) {
  // Each text differs from the others, so two keys swapped in saving or loading would show.
  TFileFilter filter{"/d", "*.a", "*.b", "bin;obj", "x\\*", NoRecurse};
  TStringList list;
  SaveFileFilter(filter, list);
  TFileFilter back;
  LoadFileFilter(back, list);
  EXPECT_EQ(back.Dir, filter.Dir);
  EXPECT_EQ(back.InMask, filter.InMask);
  EXPECT_EQ(back.ExMask, filter.ExMask);
  EXPECT_EQ(back.ExDir, filter.ExDir);
  EXPECT_EQ(back.ExPath, filter.ExPath);
  EXPECT_EQ(back.Options, filter.Options);
}

TEST(FileFilter, ExcludesADirectoryAsTheWalkWould) {
  TFileFilter filter;
  filter.ExDir = "cache;.git";
  // Paths match by whole components: "data\old" covers "data\old\x" but not "data\older", and "*"
  // stands for the "a" in "logs\a\archive".
  filter.ExPath = "data\\old;logs\\*\\archive";
  struct Row {
    const char* RelDir;
    bool Excluded;
  } rows[] = {
      {"src", false},
      {"src\\cache", true},
      {"CACHE", true},
      {"src\\cache\\deep", true},
      {"data", false},
      {"data\\old", true},
      {"data\\old\\x", true},
      {"data\\older", false},
      {"logs\\a\\archive", true},
      {"logs\\a", false},
  };
  for (const auto& row : rows) EXPECT_EQ(FilterExcludesDir(filter, row.RelDir), row.Excluded) << row.RelDir;
  // Starts from an empty filter, so that only NoRecurse can exclude "any".
  filter = TFileFilter();
  filter.Options = NoRecurse;
  EXPECT_TRUE(FilterExcludesDir(filter, "any"));
}

TEST(FileFilter, ExcludesNothingExactlyWhenNoPathIsExcluded) {
  // Each filter beside a path it excludes (none for the ones that exclude
  // nothing): the shortcut must never skip a filter that takes a path out.
  struct Row {
    const char* InMask;
    const char* ExMask;
    const char* ExDir;
    const char* ExPath;
    bool NoRecursion;
    const char* Excluded;  // nullptr: excludes nothing
  } rows[] = {
      {"", "", "", "", false, nullptr},         {"*", "", "", "", false, nullptr},
      {"*.txt", "", "", "", false, "a.dat"},    {"", "*.tmp", "", "", false, "a.tmp"},
      {"", "", "cache", "", false, "cache\\a"}, {"", "", "", "a\\b", false, "a\\b"},
      {"", "", "", "", true, "d\\a"},
  };
  for (const auto& row : rows) {
    TFileFilter filter;
    filter.InMask = row.InMask;
    filter.ExMask = row.ExMask;
    filter.ExDir = row.ExDir;
    filter.ExPath = row.ExPath;
    if (row.NoRecursion) filter.Options = NoRecurse;
    SCOPED_TRACE(std::string(row.InMask) + "|" + row.ExMask + "|" + row.ExDir + "|" + row.ExPath);
    EXPECT_EQ(FilterExcludesNothing(filter), row.Excluded == nullptr);
    if (row.Excluded) {
      EXPECT_TRUE(FilterExcludesFile(filter, row.Excluded));
      continue;
    }
    // For a filter said to exclude nothing, samples a plain, a nested and a dotted name; the row
    // with "*" must let ".hidden" through too.
    for (const char* path : {"a.txt", "d\\e\\f.bin", ".hidden"})
      EXPECT_FALSE(FilterExcludesFile(filter, path));
  }
}

}  // namespace
}  // namespace orvex
