/*
 * Tests splitting of separated lists and matching of names against wildcard masks. ExtractToken
 * walks a list with a cursor owned by the caller, MatchMask compares one text with one mask, and
 * MatchMaskList accepts a text as soon as one mask of a list fits. The single-mask cases sit in a
 * table that runs as a parameterised test.
 */
#include "util/mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace {

TEST(ExtractToken, YieldsEmptyTokensBetweenSeparators) {
  std::vector<std::string> tokens;
  std::string_view s = "a;;b";
  std::size_t pos = 0;
  while (pos < s.size()) tokens.push_back(ExtractToken(s, pos, ';'));
  // The cursor goes 1, 2, 4: each call after the first steps over the separator it stands on.
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b"}));
}

TEST(ExtractToken, YieldsTrailingEmptyTokenAndLeavesPosOnSeparator) {
  std::string_view s = "*.txt;";
  std::size_t pos = 0;
  EXPECT_EQ(ExtractToken(s, pos, ';'), "*.txt");
  // Stopping on the separator at 5, not behind it at 6, keeps a loop on pos < size running once
  // more, so the trailing empty token is not lost.
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(ExtractToken(s, pos, ';'), "");
  EXPECT_EQ(pos, s.size());
}

TEST(ExtractToken, PastTheEndGivesEmpty) {
  std::size_t pos = 7;
  EXPECT_EQ(ExtractToken("ab", pos, ';'), "");
  // A cursor beyond the text is pulled back to its size.
  EXPECT_EQ(pos, 2u);
}

TEST(CountTokens, CountsSeparatorsFromStart) {
  // The count is the number of separators plus one, so empty text counts as one token, although a
  // loop on pos < size would extract none.
  EXPECT_EQ(CountTokens("", ';'), 1);
  EXPECT_EQ(CountTokens("a;b;c", ';'), 3);
  // Starting at index 2 leaves "b;c", hence two.
  EXPECT_EQ(CountTokens("a;b;c", ';', 2), 2);
}

TEST(AppendWithSep, AddsSeparatorOnlyAfterText) {
  std::string s;
  AppendWithSep(s, "a", ";");
  AppendWithSep(s, "b", ";");
  EXPECT_EQ(s, "a;b");
}

struct MaskCase {
  const char* S;
  const char* Mask;
  std::uint16_t Options;
  bool Match;
};

class MatchMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MatchMaskTest, Matches) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(MatchMask(c.S, c.Mask, c.Options), c.Match) << "'" << c.S << "' against '" << c.Mask << "'";
}

constexpr std::uint16_t kCI = moIgnoreCase;

// "*" and "%" take a run of any length, also none; "?" and "_" take exactly one character. In
// "mississippi" the first run of "m*iss*pi" is empty and the second takes "issip". A lone escape
// character at the end of a mask matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchMaskTest,
    ::testing::Values(
        MaskCase{"abc.txt", "A*.TXT", kCI, true}, MaskCase{"abc.txt", "A*.TXT", 0, false},
        MaskCase{"ac", "a?c", kCI, false}, MaskCase{"abc", "a?c", kCI, true}, MaskCase{"", "*", kCI, true},
        MaskCase{"", "", kCI, true}, MaskCase{"a", "", kCI, false}, MaskCase{"50", "50%", kCI, true},
        MaskCase{"500", "50%", kCI, true}, MaskCase{"aXb.txt", "a_b.txt", kCI, true},
        MaskCase{"ab.txt", "a_b.txt", kCI, false}, MaskCase{"1000.txt", "100%.txt", kCI, true},
        MaskCase{"sub\\inner\\x.tmp", "*.tmp", kCI, true},  // runs cross "\"
        MaskCase{"sub\\bin", "*\\bin", kCI, true}, MaskCase{"bin", "*\\bin", kCI, false},
        MaskCase{"ФАЙЛ.txt", "файл.*", kCI, true}, MaskCase{"ФАЙЛ.txt", "файл.*", 0, false},
        MaskCase{"я", "?", kCI, true},  // one character is one code point
        MaskCase{"яя", "?", kCI, false},
        // flags 08 and 10 make the wildcards literal
        MaskCase{"a*", "a*", moNoStarQuestion, true}, MaskCase{"ab", "a*", moNoStarQuestion, false},
        MaskCase{"ab", "a%", moNoStarQuestion, true}, MaskCase{"a_", "a_", moNoPercentUnderscore, true},
        MaskCase{"ab", "a_", moNoPercentUnderscore, false},
        // escape character "\" in the low byte
        MaskCase{"a*", "a\\*", '\\', true}, MaskCase{"ab", "a\\*", '\\', false},
        MaskCase{"a", "a\\", '\\', false},
        // back-tracking over several runs
        MaskCase{"abcabcabd", "*abd", kCI, true}, MaskCase{"abcab", "a*b*b", kCI, true},
        MaskCase{"abcac", "a*b*b", kCI, false}, MaskCase{"mississippi", "m*iss*pi", kCI, true},
        MaskCase{"a.b", "*.*.*", kCI, false}));

// The text has no "b", so the match must fail. Trying every way to split 5000 letters among 61
// runs would practically never end; retrying only the latest run keeps the work near text length
// times mask length.
TEST(MatchMask, PathologicalMaskEndsQuickly) {
  std::string s(5000, 'a');
  std::string mask;
  for (int i = 0; i < 60; ++i) mask += "*a";
  mask += "*b";
  EXPECT_FALSE(MatchMask(s, mask, kCI));
}

TEST(MatchMask, InvalidUtf8ComparesAsBytes) {
  EXPECT_TRUE(MatchMask("\xff\xfe", "??", kCI));
  // Case folding still applies to the valid letter, while the invalid byte must equal itself.
  EXPECT_TRUE(MatchMask("a\xff", "A\xff", kCI));
  EXPECT_FALSE(MatchMask("a\xff", "a\xfe", kCI));
}

struct ListCase {
  const char* S;
  const char* List;
  bool Match;
};

// A trailing separator yields an empty mask, which fits only empty text. An empty list holds no
// mask at all, so not even empty text fits. Blanks belong to the mask, so " *.doc" needs a leading
// blank.
TEST(MatchMaskList, TriesEveryTokenUntrimmed) {
  const ListCase cases[] = {
      {"a.txt", "*.txt;*.doc", true},
      {"a.doc", "*.txt;*.doc", true},
      {"a.doc", "*.txt; *.doc", false},
      {" a.doc", "*.txt; *.doc", true},
      {"", "*.txt;", true},
      {"a", "*.txt;", false},
      {"a", "", false},
      {"", "", false},
      {"b", "a;;b", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchMaskList(c.S, c.List, moFilter, ';'), c.Match) << "'" << c.S << "' in '" << c.List << "'";
}

}  // namespace
}  // namespace orvex
