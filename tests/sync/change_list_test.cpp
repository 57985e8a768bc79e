/*
 * Checks the text form of a change list: one line per entry, an operation symbol followed by the
 * path, while in memory the operation code is the entry's object. Lists are saved to a fresh
 * temporary folder, loaded back and compared by text and by code. Failure cases go through
 * MessageOf, which turns a thrown Exception into its text, so the wording is compared and not just
 * the type.
 */
#include "sync/change_list.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// An Exception is the one type caught here; others leave the function and fail the test. The fixed
// text at the end matches no expected message, so a missing throw shows up as a difference.
std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(nothing thrown)";
}

TEST(OpSymbol, MapsCodesBothWays) {
  const struct {
    int Code;
    char Symbol;
  } table[] = {{foAdd, '+'}, {foDelete, '-'}, {foChange, '*'}};
  for (const auto& row : table) {
    EXPECT_EQ(OpSymbol(row.Code), row.Symbol);
    EXPECT_EQ(OpFromSymbol(std::string(1, row.Symbol)), row.Code);
  }
  EXPECT_EQ(MessageOf([] { OpSymbol(7); }), "Не известный код файловой операции: 7");
  EXPECT_EQ(MessageOf([] { OpFromSymbol("?"); }), "Не известный символ файловой операции: ?");
}

TEST(ChangeList, SavesAndLoadsTheSameEntries) {
  ScopedTempDir dir;
  TStringList changes;
  changes.Add("docs\\new.txt", foAdd);
  changes.Add("old.dat", foDelete);
  changes.Add("bin\\tool.exe", foChange);
  changes.Add("Файл ;\"x\"", foAdd);
  SaveChangeList(changes, dir / "a.diff");
  EXPECT_EQ(ReadFile(dir.Path() / "a.diff"),
            "+docs\\new.txt\r\n-old.dat\r\n*bin\\tool.exe\r\n+Файл ;\"x\"\r\n");
  // The leftover entry shows that loading replaces the contents instead of appending to them.
  TStringList loaded{"stale"};
  LoadChangeList(loaded, dir / "a.diff");
  ASSERT_EQ(loaded, changes);
  // Comparing two lists does not cover the codes, so they are checked one by one.
  for (int i = 0; i < changes.Count(); ++i) EXPECT_EQ(loaded.Objects(i), changes.Objects(i));
}

TEST(ChangeList, EmptyListSavesAsEmptyFile) {
  ScopedTempDir dir;
  SaveChangeList(TStringList{}, dir / "e.diff");
  EXPECT_EQ(ReadFile(dir.Path() / "e.diff"), "");
}

TEST(ChangeList, UnknownCodeWritesNothing) {
  ScopedTempDir dir;
  TStringList changes;
  changes.Add("a", foAdd);
  // The bad code comes second: a save that wrote while it checked would already have left "+a" on
  // disk.
  changes.Add("b", 9);
  EXPECT_EQ(MessageOf([&] { SaveChangeList(changes, dir / "x.diff"); }),
            "Не известный код файловой операции: 9");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x.diff"));
}

TEST(ChangeList, LoadSkipsBlankLinesKeepsLongPathsAndStopsAtUnknownSymbol) {
  ScopedTempDir dir;
  const std::string longPath(1030, 'p');
  // A pair \r\n, a lone \r and a lone \n each end a line, so "-b\r*\n" gives two entries.
  WriteFile(dir.Path() / "a.diff", "+a\r\n\r\n\n-b\r*\n+" + longPath + "\r\n?bad\r\n+after\r\n");
  TStringList changes;
  EXPECT_EQ(MessageOf([&] { LoadChangeList(changes, dir / "a.diff"); }),
            "Не известный символ файловой операции: ?");
  // The entries read so far stay; a long path is kept whole; a bare symbol
  // gives an empty path.
  ASSERT_EQ(changes, (TStringList{"a", "b", "", longPath}));
  EXPECT_EQ(changes.Objects(2), foChange);
  // A multi-byte first character is named whole in the message.
  WriteFile(dir.Path() / "u.diff", "Жx\r\n");
  EXPECT_EQ(MessageOf([&] { LoadChangeList(changes, dir / "u.diff"); }),
            "Не известный символ файловой операции: Ж");
}

TEST(ChangeList, MissingDiffLoadsNothing) {
  ScopedTempDir dir;
  TStringList changes{"stale"};
  LoadChangeList(changes, dir / "missing.diff");
  EXPECT_EQ(changes.Count(), 0);
}

TEST(ChangeSummary, CountsAndText) {
  TStringList changes;
  changes.Add("a", foAdd);
  changes.Add("b", foDelete);
  changes.Add("c", foChange);
  // Unchanged is the total less deletes and changes, 10 - 1 - 1 = 8; the added file is not part of
  // the total.
  EXPECT_EQ(ChangeSummary(changes, 10),
            "+a\r\n-b\r\n*c\r\n\r\nНеизменно: 8; Добавлено: 1; Удалено: 1; Изменено: 1");
  EXPECT_EQ(changes, (TStringList{"+a", "-b", "*c"}));  // the symbols stay
  TStringList empty;
  EXPECT_EQ(ChangeSummary(empty, 5), "\r\nНеизменно: 5; Добавлено: 0; Удалено: 0; Изменено: 0");
}

TEST(CountChanges, IndexesCountsByCode) {
  TStringList changes;
  changes.Add("x", foChange);
  changes.Add("y", foChange);
  TChangeCounts counts;
  // Index 0 is the Unchanged field: 4 less two changes gives 2. The stale 99 in Added must be
  // reset to 0.
  counts.Unchanged = 4;
  counts.Added = 99;
  CountChanges(changes, counts);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[foAdd], 0);
  EXPECT_EQ(counts[foChange], 2);
  TStringList bad;
  bad.Add("z", 0);
  EXPECT_EQ(MessageOf([&] { CountChanges(bad, counts); }), "Не известный код файловой операции: 0");
}

}  // namespace
}  // namespace orvex
