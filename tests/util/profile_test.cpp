/*
 * Tests reading of INI-style text at three levels: ForEachProfileLine classifies lines and hands
 * them to a callback, ProfileString looks up one key in a section with a default, and
 * ProfileTextToInt turns a value into a number.
 */
#include "util/profile.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace orvex {
namespace {

// Names match regardless of case and the first match wins, so "file" gives "sync.log". A repeated
// section is not merged: "level" stands only in the second [dvlog], so the default "-" comes back.
TEST(ProfileString, ReadsByTheRulesOfProfileFiles) {
  const char* text =
      "file=outside\r\n"
      "[DVLOG]\r\n"
      "; file=comment\r\n"
      "  File  =  sync.log  \r\n"
      "file=second\r\n"
      "quoted=\"a b\"\r\n"
      "[other]\n"
      "level=7\n"
      "[dvlog]\n"
      "level=9\n";
  struct {
    const char* Section;
    const char* Key;
    const char* Value;
  } cases[] = {{"dvLog", "file", "sync.log"}, {"dvLog", "quoted", "a b"}, {"dvLog", "level", "-"},
               {"other", "level", "7"},       {"none", "file", "-"},      {"dvLog", "", "-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
    EXPECT_EQ(ProfileString(text, c.Section, c.Key, "-"), c.Value);
  }
}

TEST(ForEachProfileLine, ClassifiesAndNumbersLinesOfEveryEnding) {
  // Blank and comment lines are not reported but still counted, and a lone carriage return ends a
  // line too; so the section after them is number 5.
  const char* text = "a=1\r\n\r\n; note\n# note\r[ Sec ] x\n  key = two words \r\nno equals\n[open\n=v";
  struct Row {
    TProfileLine::TKind Kind;
    int Number;
    const char* Name;
    const char* Value;
  };
  const Row expected[] = {
      {TProfileLine::plKey, 1, "a", "1"},           {TProfileLine::plSection, 5, "Sec", ""},
      {TProfileLine::plKey, 6, "key", "two words"}, {TProfileLine::plOther, 7, "", ""},
      {TProfileLine::plOther, 8, "", ""},           {TProfileLine::plKey, 9, "", "v"}};
  std::vector<TProfileLine> seen;
  ForEachProfileLine(text, [&](const TProfileLine& Line) {
    seen.push_back(Line);
    return true;
  });
  // This has to stop the test on a mismatch, because the loop indexes expected by the size of
  // seen.
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].Kind, expected[i].Kind);
    EXPECT_EQ(seen[i].Number, expected[i].Number);
    EXPECT_EQ(seen[i].Name, expected[i].Name);
    EXPECT_EQ(seen[i].Value, expected[i].Value);
  }
  // Raw keeps the outer blanks that Name and Value lose, but not the line ending.
  EXPECT_EQ(seen[2].Raw, "  key = two words ");
}

TEST(ProfileTextToInt, DecimalHexAndSigns) {
  struct {
    const char* Text;
    bool Ok;
    std::int64_t Value;
  } cases[] = {{"4", true, 4}, {" 260 ", true, 260}, {"0x104", true, 260}, {"-1", true, -1},
               {"", false, 0}, {"high", false, 0},   {"4x", false, 0},     {"0x", false, 0}};
  for (const auto& c : cases) {
    std::int64_t v = 0;
    // The whole text must be a number: "4x" is refused and not read as 4.
    EXPECT_EQ(ProfileTextToInt(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
}

}  // namespace
}  // namespace orvex
