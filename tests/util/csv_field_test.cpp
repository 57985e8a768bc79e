/*
 * Tests writing and reading of separated text lines. AddCSVField appends one field to a line, with
 * separator and quotes where needed. ParseCSVField takes one field from a cursor that the caller
 * keeps between calls, and answers true when it meets the end of the line or text instead of a
 * field.
 */
#include "util/csv_field.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// An empty first field is written as a pair of quotes, because otherwise the line would look as if
// it had no field. After "x" the separator already shows the empty field, so "x;" is enough.
TEST(AddCSVField, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* Line;
    const char* Value;
    const char* Expected;
  } cases[] = {
      {"", "docs\\a.txt", "docs\\a.txt"},
      {"", "a;b", "\"a;b\""},
      {"", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"", "tab\there", "\"tab\there\""},
      {"", "", "\"\""},
      {"", "id", "\"id\""},
      {"", "ID", "\"ID\""},
      {"", "idx", "idx"},
      {"x", "id", "x;id"},  // only a first field is quoted for ID
      {"x", "", "x;"},
  };
  for (const auto& c : cases) {
    std::string line = c.Line;
    AddCSVField(line, c.Value, ';');
    EXPECT_EQ(line, c.Expected) << "value '" << c.Value << "'";
  }
}

TEST(ParseCSVField, EmptyLineEndsAfterItsLineFeed) {
  std::string_view text = "\r\nnext";
  std::size_t pos = 0;
  std::string value;
  EXPECT_TRUE(ParseCSVField(text, pos, ';', value));
  EXPECT_EQ(pos, 2u);
}

TEST(ParseCSVField, DoubledQuoteYieldsOneAndCursorStopsAfterSeparator) {
  std::string_view text = "\"a\"\"b\";x";
  std::size_t pos = 0;
  std::string value;
  EXPECT_FALSE(ParseCSVField(text, pos, ';', value));
  EXPECT_EQ(value, "a\"b");
  // The closing quote is at index 5 and the separator at 6, so the cursor stands at 7.
  EXPECT_EQ(text.substr(pos), "x");
}

TEST(ParseCSVField, ReadsFieldsOfALineAndStopsBeforeLineEnd) {
  std::string_view text = "p;12;3\r\n";
  std::size_t pos = 0;
  std::string value;
  ASSERT_FALSE(ParseCSVField(text, pos, ';', value));
  EXPECT_EQ(value, "p");
  ASSERT_FALSE(ParseCSVField(text, pos, ';', value));
  EXPECT_EQ(value, "12");
  ASSERT_FALSE(ParseCSVField(text, pos, ';', value));
  EXPECT_EQ(value, "3");
  // The last field leaves the line end unread, so it is the following call that reports the end of
  // the line.
  EXPECT_EQ(text.substr(pos), "\r\n");
}

TEST(ParseCSVField, EndOfTextGivesNoField) {
  std::string value;
  std::size_t pos = 0;
  EXPECT_TRUE(ParseCSVField("", pos, ';', value));
  pos = 3;
  EXPECT_TRUE(ParseCSVField("abc", pos, ';', value));
  pos = 0;
  EXPECT_TRUE(ParseCSVField("\r\r\t", pos, ';', value));
  EXPECT_EQ(pos, 3u);
}

TEST(ParseCSVField, UnterminatedQuoteRunsToTheEnd) {
  std::string_view text = "\"abc;\r\ndef";
  std::size_t pos = 0;
  std::string value;
  EXPECT_FALSE(ParseCSVField(text, pos, ';', value));
  // Without a closing quote, separators and line breaks count as content, so the next line is
  // swallowed too.
  EXPECT_EQ(value, "abc;\r\ndef");
  EXPECT_EQ(pos, text.size());
}

TEST(ParseCSVField, RoundTripsWrittenFields) {
  const char* values[] = {"plain", "a;b", "q\"uote", "", "ID", "\"\"", "x\ty"};
  for (const char* v : values) {
    std::string line;
    AddCSVField(line, v, ';');
    AddCSVField(line, "tail", ';');
    std::size_t pos = 0;
    std::string first, second;
    ASSERT_FALSE(ParseCSVField(line, pos, ';', first));
    ASSERT_FALSE(ParseCSVField(line, pos, ';', second));
    EXPECT_EQ(first, v) << line;
    // Reading "tail" correctly proves that the first field was consumed exactly, including its
    // separator.
    EXPECT_EQ(second, "tail") << line;
  }
}

TEST(ExtractQuoted, ReadsOnlyWhileOnAQuote) {
  std::string value = "stale";
  std::size_t pos = 0;
  ExtractQuoted("abc", pos, '"', value);
  // The old content is cleared even when the cursor is not on a quote, while the cursor stays put.
  EXPECT_EQ(value, "");
  EXPECT_EQ(pos, 0u);
  ExtractQuoted("\"\"\"\"", pos, '"', value);  // """" is one quote
  EXPECT_EQ(value, "\"");
  EXPECT_EQ(pos, 4u);
}

}  // namespace
}  // namespace orvex
