/*
 * Runs the directory walk on real trees in temporary directories and compares the lines that come
 * back. A filter goes in, the walk starts at its Dir, and relative paths with backslashes come
 * out; left-out names go to an optional callback and leftover temporary files to an optional
 * vector. Most checks sort the result first, but the two tests about order read the list exactly
 * as it was returned.
 */
#include "catalogue/file_lister.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/list_format.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;
using test::WriteFile;
using Paths = std::vector<std::string>;

// Sorts by bytes, with capitals before small letters and Cyrillic after ASCII. An expected list
// must be in the same order to compare equal.
Paths Sorted(const TStringList& List) {
  Paths out;
  for (int i = 0; i < List.Count(); ++i) out.push_back(List[i]);
  std::sort(out.begin(), out.end());
  return out;
}

// A tree for the mask cases: names that tell the wildcard families apart,
// directories named bin at two depths, .tmp files at two depths.
class TFileListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"a.txt", "B.TXT", "c.doc", "aXb.txt", "a_b.txt", "100.txt", "1000.txt", "100%.txt", " lead.doc",
          "top.tmp", "bin/tool.exe", "bin/x.txt", "sub/bin/y.txt", "sub/inner/deep.tmp", "sub/s.txt"})
      WriteFile(FDir.Path() / name, name);
  }

  // Runs one table row against the fixture's tree; an empty string leaves that mask unset.
  Paths Walk(const char* InMask, const char* ExMask, const char* ExDir, const char* ExPath, bool NoRec) {
    TFileFilter filter;
    filter.Dir = FDir.Path().string();
    filter.InMask = InMask;
    filter.ExMask = ExMask;
    filter.ExDir = ExDir;
    filter.ExPath = ExPath;
    filter.Options = NoRec ? std::uint32_t{NoRecurse} : 0u;
    return Sorted(*ListFilterFiles(filter));
  }

  ScopedTempDir FDir;
};

// The same mask can mean two things. In a recursive walk "_" stands for any one character and "%"
// for any run, even an empty one, so a_b.txt also takes aXb.txt, and 100%.txt takes 100.txt and
// 1000.txt. Without recursion a single mask becomes the enumeration's pattern, where both
// characters are literal.
TEST_F(TFileListerTest, MaskTable) {
  const Paths all = {" lead.doc",
                     "1000.txt",
                     "100.txt",
                     "100%.txt",
                     "B.TXT",
                     "a.txt",
                     "aXb.txt",
                     "a_b.txt",
                     "bin\\tool.exe",
                     "bin\\x.txt",
                     "c.doc",
                     "sub\\bin\\y.txt",
                     "sub\\inner\\deep.tmp",
                     "sub\\s.txt",
                     "top.tmp"};
  // B.TXT belongs here because masks ignore case.
  const Paths txt = {"1000.txt", "100.txt", "100%.txt",   "B.TXT",           "a.txt",
                     "aXb.txt",  "a_b.txt", "bin\\x.txt", "sub\\bin\\y.txt", "sub\\s.txt"};
  // Masks are split at ";" and not trimmed. In "*.txt; *.doc" the second mask begins with a blank,
  // so it takes " lead.doc" but not c.doc.
  struct Case {
    const char *InMask, *ExMask, *ExDir, *ExPath;
    bool NoRec;
    Paths Expected;
  } cases[] = {
      {"", "", "", "", false, all},
      {"*", "", "", "", false, all},
      {"*.txt", "", "", "", false, txt},
      {"*.TXT", "", "", "", false, txt},
      {"a_b.txt", "", "", "", false, {"aXb.txt", "a_b.txt"}},
      {"a_b.txt", "", "", "", true, {"a_b.txt"}},  // the enumeration's pattern: "_" is literal
      {"100%.txt", "", "", "", false, {"1000.txt", "100.txt", "100%.txt"}},
      {"100%.txt", "", "", "", true, {"100%.txt"}},
      {"A?B.TXT", "", "", "", true, {"aXb.txt", "a_b.txt"}},  // "?" works in the pattern, case ignored
      {"*.txt;*.doc",
       "",
       "",
       "",
       true,
       {" lead.doc", "1000.txt", "100.txt", "100%.txt", "B.TXT", "a.txt", "aXb.txt", "a_b.txt", "c.doc"}},
      {"*.txt; *.doc",
       "",
       "",
       "",
       true,
       {" lead.doc", "1000.txt", "100.txt", "100%.txt", "B.TXT", "a.txt", "aXb.txt", "a_b.txt"}},
      {"*.doc;", "", "", "", true, {" lead.doc", "c.doc"}},  // the empty token matches nothing
      {"", "*.txt;*.tmp", "", "", false, {" lead.doc", "bin\\tool.exe", "c.doc"}},
      {"",
       "",
       "bin",
       "",
       false,
       {" lead.doc", "1000.txt", "100.txt", "100%.txt", "B.TXT", "a.txt", "aXb.txt", "a_b.txt", "c.doc",
        "sub\\inner\\deep.tmp", "sub\\s.txt", "top.tmp"}},
      {"",
       "",
       "",
       "bin",
       false,
       {" lead.doc", "1000.txt", "100.txt", "100%.txt", "B.TXT", "a.txt", "aXb.txt", "a_b.txt", "c.doc",
        "sub\\bin\\y.txt", "sub\\inner\\deep.tmp", "sub\\s.txt", "top.tmp"}},
      {"",
       "",
       "",
       "*\\bin",
       false,
       {" lead.doc", "1000.txt", "100.txt", "100%.txt", "B.TXT", "a.txt", "aXb.txt", "a_b.txt",
        "bin\\tool.exe", "bin\\x.txt", "c.doc", "sub\\inner\\deep.tmp", "sub\\s.txt", "top.tmp"}},
      {"",
       "",
       "",
       "*.tmp",
       false,
       {" lead.doc", "1000.txt", "100.txt", "100%.txt", "B.TXT", "a.txt", "aXb.txt", "a_b.txt",
        "bin\\tool.exe", "bin\\x.txt", "c.doc", "sub\\bin\\y.txt", "sub\\s.txt"}},
      {"",
       "",
       "",
       "SUB\\INNER",
       false,
       {" lead.doc", "1000.txt", "100.txt", "100%.txt", "B.TXT", "a.txt", "aXb.txt", "a_b.txt",
        "bin\\tool.exe", "bin\\x.txt", "c.doc", "sub\\bin\\y.txt", "sub\\s.txt", "top.tmp"}},
      {"",
       "",
       "",
       "",
       true,
       {" lead.doc", "1000.txt", "100.txt", "100%.txt", "B.TXT", "a.txt", "aXb.txt", "a_b.txt", "c.doc",
        "top.tmp"}},
  };
  // The exclusion rows differ in what they compare. The exdir value bin removes directories of
  // that name at both depths; as expath it must match the whole relative path and removes only the
  // one in the root, while *\bin removes only sub\bin. An expath also applies to files, and its
  // "*" crosses backslashes: *.tmp removes sub\inner\deep.tmp as well as top.tmp.
  for (auto& c : cases) {
    // The table is not in byte order: it has 1000.txt before 100%.txt, although "%" (0x25) sorts
    // before "." (0x2E) and "0" (0x30). Both sides need the same sort.
    std::sort(c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(Walk(c.InMask, c.ExMask, c.ExDir, c.ExPath, c.NoRec), c.Expected)
        << "inmask '" << c.InMask << "' exmask '" << c.ExMask << "' exdir '" << c.ExDir << "' expath '"
        << c.ExPath << "' norecurse " << c.NoRec;
  }
}

TEST_F(TFileListerTest, RootWithAndWithoutTrailingSeparatorGivesSameRelativePaths) {
  TFileFilter filter;
  filter.Dir = FDir.Path().string();
  Paths plain = Sorted(*ListFilterFiles(filter));
  filter.Dir += "/";
  Paths trailing = Sorted(*ListFilterFiles(filter));
  EXPECT_EQ(plain, trailing);
  // The separator must be cut off together with the root, or a relative path would begin with a
  // backslash.
  for (const auto& p : plain) EXPECT_NE(p[0], '\\') << p;
}

TEST_F(TFileListerTest, SubtreeIsCompleteBeforeTheNextEntryOfItsParent) {
  TFileFilter filter;
  filter.Dir = FDir.Path().string();
  auto list = ListFilterFiles(filter);
  // Every run of entries below one top-level directory is contiguous.
  std::vector<std::string> tops;
  // Neighbouring entries with the same top directory collapse into one item. A directory whose
  // lines came in two runs, as in bin, sub, bin, would be recorded twice and make tops longer than
  // its copy without duplicates.
  for (int i = 0; i < list->Count(); ++i) {
    auto slash = (*list)[i].find('\\');
    std::string top = slash == std::string::npos ? std::string() : (*list)[i].substr(0, slash);
    // Files in the root have no top directory and do not end a run.
    if (top.empty()) continue;
    if (tops.empty() || tops.back() != top) tops.push_back(top);
  }
  std::vector<std::string> unique = tops;
  // std::unique drops only adjacent duplicates, so the copy has to be sorted first.
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(tops.size(), unique.size());
}

// A directory's files continue its key with a backslash, which sorts after
// "-" and "." and before letters: a-1\x < a.txt < a\b < ab. The walk takes entries in
// that order, so its lines are already in the order of a sorted hash list.
TEST(TFileLister, WalkYieldsLinesInListKeyOrder) {
  ScopedTempDir dir;
  for (const char* name : {"ab", "a.txt", "a/b", "a/C", "A-1/x", "Б/я", "б.txt", "a_/z", "Zeta"})
    WriteFile(dir.Path() / name, name);
  TFileFilter filter;
  filter.Dir = dir.Path().string();
  auto list = ListFilterFiles(filter);
  // Keys compare in lower case. The backslash (0x5C) and "_" (0x5F) come before the small letters,
  // which gives a\b, a_\z, ab; in upper case ab would move ahead of both. For the same reason a\b
  // precedes a\C, although "C" is the smaller byte.
  const Paths expected = {"A-1\\x", "a.txt", "a\\b", "a\\C", "a_\\z", "ab", "Zeta", "б.txt", "Б\\я"};
  Paths walked;
  for (int i = 0; i < list->Count(); ++i) walked.push_back((*list)[i]);
  EXPECT_EQ(walked, expected);
}

TEST(TFileLister, MissingOrEmptyRootGivesEmptyList) {
  ScopedTempDir dir;
  TFileFilter filter;
  filter.Dir = dir / "missing";
  EXPECT_EQ(ListFilterFiles(filter)->Count(), 0);
  // An empty Dir yields nothing; it does not stand for the current directory.
  filter.Dir = "";
  EXPECT_EQ(ListFilterFiles(filter)->Count(), 0);
  filter.Dir = dir.Path().string();
  EXPECT_EQ(ListFilterCSV(filter)->Count(), 0);
}

TEST(TFileLister, FullPathsWithoutRelativeFlag) {
  ScopedTempDir dir;
  WriteFile(dir.Path() / "d/f.txt", "x");
  TFileLister lister;
  lister.ListFiles(dir.Path().string(), false);
  ASSERT_EQ(lister.List()->Count(), 1);
  // Full paths keep the system's forward slashes; only relative lines are turned to backslashes.
  EXPECT_EQ((*lister.List())[0], dir.Path().string() + "/d/f.txt");
  // The lister keeps its list between calls, so this walk adds d\f.txt behind the full path from
  // the first one.
  lister.ListFiles(dir.Path().string(), true);  // appending
  EXPECT_EQ(lister.List()->Count(), 2);
}

TEST(TFileLister, LeavesOutNamesAListCannotHoldAndSpecialFiles) {
  ScopedTempDir dir;
  WriteFile(dir.Path() / "good.txt", "x");
  WriteFile(dir.Path() / "back\\slash.txt", "x");
  WriteFile(dir.Path() / "tab\there.txt", "x");
  // The byte 0xFF never occurs in valid UTF-8, whereas the Cyrillic name below is valid and stays
  // in the list.
  WriteFile(dir.Path() / "bad\xff.txt", "x");
  WriteFile(dir.Path() / "Файл.txt", "x");
  // A FIFO is neither a regular file nor a directory, and opening one to read its content could
  // block.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  WriteFile(dir.Path() / ".orvex-tmp-abc", "partial");
  // The directory is reported once under its own name and not entered, so inner.txt appears
  // neither in the list nor in the reports.
  WriteFile(dir.Path() / "bad\x01dir/inner.txt", "x");
  WriteFile(dir.Path() / "skipped\\by.mask", "x");
  TFileFilter filter;
  filter.Dir = dir.Path().string();
  filter.ExMask = "*.mask";
  std::vector<std::string> temps;
  // Every name left out is reported once, with its reason, unless the filter
  // excludes it anyway; the program's temporary files are not the user's.
  std::vector<std::string> reports;
  TLeftOutReport report = [&](const std::string& Path, TLeftOutReason Reason, bool IsDir) {
    reports.push_back(Path + " " + std::to_string(static_cast<int>(Reason)) + (IsDir ? " dir" : ""));
  };
  EXPECT_EQ(Sorted(*ListFilterFiles(filter, &temps, report)), (Paths{"good.txt", "Файл.txt"}));
  // Temporary files are handed over with their full path, unlike the relative lines of the list.
  EXPECT_EQ(temps, (Paths{dir / ".orvex-tmp-abc"}));
  std::sort(reports.begin(), reports.end());
  // Builds a line in the callback's format; the third argument is the suffix that marks a
  // directory.
  auto line = [&](const char* Name, TLeftOutReason Reason, const char* Dir = "") {
    return dir / Name + " " + std::to_string(static_cast<int>(Reason)) + Dir;
  };
  EXPECT_EQ(reports, (Paths{line("back\\slash.txt", TLeftOutReason::lrBackslash),
                            line("bad\x01dir", TLeftOutReason::lrControlChar, " dir"),
                            line("bad\xff.txt", TLeftOutReason::lrInvalidUtf8),
                            line("fifo", TLeftOutReason::lrNotAFile),
                            line("tab\there.txt", TLeftOutReason::lrControlChar)}));
}

TEST(TFileLister, NamesThatDifferOnlyInCaseKeepTheFirstAndReportTheOthers) {
  ScopedTempDir dir;
  // READ.ME wins because "E" (0x45) is a smaller byte than "e" (0x65), and Docs wins over docs
  // likewise. The losing directory is not entered, so docs/b.txt is neither listed nor reported on
  // its own.
  for (const char* name : {"read.me", "READ.ME", "Read.me", "Файл.txt", "ФАЙЛ.txt", "Docs/a.txt",
                           "docs/b.txt", "data", "DATA/f.txt", "x.tmp", "X.TMP"})
    WriteFile(dir.Path() / name, "x");
  TFileFilter filter;
  filter.Dir = dir.Path().string();
  // The mask applies before names are compared, so this pair, which also differs only in case,
  // causes no report.
  filter.ExMask = "x.tmp";
  std::vector<std::string> reports;
  TLeftOutReport report = [&](const std::string& Path, TLeftOutReason Reason, bool IsDir) {
    EXPECT_EQ(Reason, TLeftOutReason::lrCaseTwin) << Path;
    reports.push_back(Path + (IsDir ? " dir" : ""));
  };
  // Among equal keys the bytes decide, so every machine keeps the same name;
  // a file and a directory of one name are different keys.
  EXPECT_EQ(Sorted(*ListFilterFiles(filter, nullptr, report)),
            (Paths{"DATA\\f.txt", "Docs\\a.txt", "READ.ME", "data", "ФАЙЛ.txt"}));
  std::sort(reports.begin(), reports.end());
  // "docs dir" is the path docs followed by the callback's directory suffix, not a name with a
  // blank.
  EXPECT_EQ(reports, (Paths{dir / "Read.me", dir / "docs dir", dir / "read.me", dir / "Файл.txt"}));
}

TEST(TFileLister, FollowsDirectoryLinksButNotCycles) {
  ScopedTempDir dir;
  WriteFile(dir.Path() / "data/f.txt", "x");
  fs::create_directory_symlink(dir.Path() / "data", dir.Path() / "alias");
  // A link is followed unless it leads back to a directory the walk is already inside. This is why
  // alias lists f.txt a second time, while up and self add no lines, neither below data nor below
  // alias.
  fs::create_directory_symlink("..", dir.Path() / "data/up");  // back to the root
  fs::create_directory_symlink(".", dir.Path() / "data/self");
  TFileFilter filter;
  filter.Dir = dir.Path().string();
  EXPECT_EQ(Sorted(*ListFilterFiles(filter)), (Paths{"alias\\f.txt", "data\\f.txt"}));
}

TEST(TFileLister, DanglingLinkIsAFile) {
  ScopedTempDir dir;
  // The target does not exist, so the link cannot count as a directory; it is listed under its own
  // name instead of being dropped.
  fs::create_symlink(dir.Path() / "nowhere", dir.Path() / "dangling");
  TFileFilter filter;
  filter.Dir = dir.Path().string();
  EXPECT_EQ(Sorted(*ListFilterFiles(filter)), (Paths{"dangling"}));
}

TEST(TCSVLister, WritesPathTimeAndSizeWithQuotingWhereNeeded) {
  ScopedTempDir dir;
  // 2010-06-01 12:00:00 UTC as a file time.
  const TFileTime time = UnixToFileTime(1275393600, 0);
  for (const char* name : {"docs/abc.txt", "a;b.txt", "q\"uote.txt", "ID", "sub/id"}) {
    WriteFile(dir.Path() / name, "abc");
    // The time must be set after the write, which would otherwise stamp the current time.
    ASSERT_TRUE(SetFileTime(dir / name, time));
  }
  TFileFilter filter;
  filter.Dir = dir.Path().string();
  const std::string tail = ";" + std::to_string(time) + ";3";
  // File times count 100 ns steps from 1601: (1275393600 + 11644473600) * 10000000 =
  // 129198672000000000. The 3 is the length of "abc".
  EXPECT_EQ(tail, ";129198672000000000;3");
  // Quotes appear around a path that holds a semicolon or a quote, the inner quote being doubled,
  // and around ID at the start of a line. The id in sub\id needs none.
  EXPECT_EQ(Sorted(*ListFilterCSV(filter)),
            (Paths{"\"ID\"" + tail, "\"a;b.txt\"" + tail, "\"q\"\"uote.txt\"" + tail, "docs\\abc.txt" + tail,
                   "sub\\id" + tail}));
}

}  // namespace
}  // namespace orvex
