/*
 * Checks the helpers that treat a TStringList as ini text: finding a section, reading, deleting or
 * rewriting it, and looking up a key inside it, plus the list kept by AddMRU. Positions are list
 * indexes and -1 means not found; FindKeyLine takes the result of FindSection directly, -1
 * included. FindAndRead and DeleteAndWriteInPlace start from the same kIni, the latter on a copy
 * because it edits.
 */
#include "util/sections.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

std::vector<std::string> Lines(const TStringList& L) {
  std::vector<std::string> v;
  for (int i = 0; i < L.Count(); ++i) v.push_back(L[i]);
  return v;
}

// Indexes 1 and 7 carry the same name in different case, so a lookup for "SOURCE" has two
// candidates and must return the first.
const TStringList kIni{"; head",     "[Source]", "master=a", "x[y]z", "",
                       "  [next]  ", "k=v",      "[source]", "dup=1"};

// The brackets must be the very first and last characters, and only that outer pair is removed, so
// "[a]b]" gives "a]b". An empty result stands both for "[]" and for no header.
TEST(Sections, Names) {
  struct {
    const char* Line;
    const char* Name;
  } cases[] = {{"[a]", "a"}, {"[]", ""}, {" [a]", ""}, {"[a] ", ""}, {"a", ""}, {"[a", ""}, {"[a]b]", "a]b"}};
  for (const auto& c : cases) EXPECT_EQ(SectionName(c.Line), c.Name) << c.Line;
}

TEST(Sections, FindAndRead) {
  struct {
    const char* Name;
    int Index;
    std::vector<std::string> Lines;
  } cases[] = {
      // Stops at "  [next]  " (blanks around the header), not at "x[y]z".
      {"SOURCE", 1, {"master=a", "x[y]z", ""}},
      {"next", 5, {"k=v"}},
      {"missing", -1, {}},
      {"y", -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FindSection(kIni, c.Name), c.Index);
    // The old entry proves that reading replaces the list, even when the section is missing.
    TStringList dest{"stale"};
    ReadSection(kIni, c.Name, dest);
    EXPECT_EQ(Lines(dest), c.Lines);
  }
}

TEST(Sections, AnEmptyBracketPairEndsNoSection) {
  const TStringList ini{"[source]", "master=a", "[]", " [] ", "list=b", "[x]", "k=v"};
  EXPECT_FALSE(IsSectionHeader("[]"));
  EXPECT_TRUE(IsSectionHeader("[x]"));
  TStringList dest;
  ReadSection(ini, "source", dest);
  EXPECT_EQ(Lines(dest), (std::vector<std::string>{"master=a", "[]", " [] ", "list=b"}));
}

TEST(Sections, DeleteAndWriteInPlace) {
  TStringList ini = kIni;
  EXPECT_EQ(DeleteSection(ini, "next"), 5);
  EXPECT_EQ(Lines(ini),
            (std::vector<std::string>{"; head", "[Source]", "master=a", "x[y]z", "", "[source]", "dup=1"}));
  EXPECT_EQ(DeleteSection(ini, "next"), -1);

  WriteSection(ini, "source", TStringList{"master=b"});
  // The first section of that name is replaced where it stood.
  EXPECT_EQ(Lines(ini), (std::vector<std::string>{"; head", "[source]", "master=b", "[source]", "dup=1"}));
  WriteSection(ini, "new", TStringList{"a=1", "b=2"});
  EXPECT_EQ(ini[ini.Count() - 3], "[new]");
  EXPECT_EQ(ini[ini.Count() - 1], "b=2");
}

TEST(Sections, FindKeyLineLooksOnlyInsideTheSection) {
  // " K = 1" matches "k" despite case and blanks, while "x" has no "=" and is no key. A section
  // index of -1 must not fall back to "k=0" at the top.
  const TStringList ini{"k=0", "[a]", " K = 1", "x", "[b]", "k=2"};
  EXPECT_EQ(FindKeyLine(ini, FindSection(ini, "a"), "k"), 2);
  EXPECT_EQ(FindKeyLine(ini, FindSection(ini, "b"), "k"), 5);
  EXPECT_EQ(FindKeyLine(ini, FindSection(ini, "a"), "x"), -1);
  EXPECT_EQ(FindKeyLine(ini, FindSection(ini, "none"), "k"), -1);
}

TEST(AddMRU, MovesOrInsertsAtTheTop) {
  TStringList mru{"a", "b", "c"};
  // The match ignores case but the stored spelling "c" survives the move.
  AddMRU(mru, "C", 3);
  EXPECT_EQ(Lines(mru), (std::vector<std::string>{"c", "a", "b"}));
  AddMRU(mru, "d", 3);
  EXPECT_EQ(Lines(mru), (std::vector<std::string>{"d", "c", "a"}));
  AddMRU(mru, "e", 10);
  EXPECT_EQ(Lines(mru), (std::vector<std::string>{"e", "d", "c", "a"}));
  TStringList empty;
  // Even a limit of 0 keeps the entry just added.
  AddMRU(empty, "x", 0);
  EXPECT_EQ(Lines(empty), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace orvex
