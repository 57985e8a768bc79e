/*
 * Checks name=value access, line splitting and case-insensitive search in TStringList.
 */
#include "util/string_list.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(TStringList, ValuesFollowSettingsSemantics) {
  TStringList list{"; comment", "Master=D:\\Base", "dir =x", "error=1"};
  EXPECT_EQ(list.Values("master"), "D:\\Base");
  EXPECT_EQ(list.Values("dir"), "");  // the blank before "=" is part of the name
  EXPECT_EQ(list.Values("dir "), "x");
  list.SetValue("ERROR", "0");
  EXPECT_EQ(list[3], "ERROR=0");  // replaced in place
  // An empty value removes the line, so "ERROR=0" moves up to index 2 and the next new name lands
  // at 3.
  list.SetValue("master", "");
  EXPECT_EQ(list.Count(), 3);
  list.SetValue("list", "a.md5");
  EXPECT_EQ(list[3], "list=a.md5");  // appended at the end
  EXPECT_EQ(list[0], "; comment");
}

TEST(TStringList, TextSplitsEveryLineBreakAndWritesCrLf) {
  TStringList list;
  // "\r\n" counts as one break, so the doubled pair after "d" leaves exactly one empty line, at
  // index 4.
  list.SetText("a\r\nb\nc\rd\r\n\r\ne");
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list[4], "");
  EXPECT_EQ(list[5], "e");
  EXPECT_EQ(TStringList({"x", "y"}).Text(), "x\r\ny\r\n");
}

TEST(TStringList, IndexOfIgnoresCaseOfCyrillic) {
  TStringList list{"Файл.txt"};
  EXPECT_EQ(list.IndexOf("ФАЙЛ.TXT"), 0);
  EXPECT_EQ(list.IndexOf("Файл2"), -1);
}

}  // namespace
}  // namespace orvex
