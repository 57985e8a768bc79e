/*
 * Checks that text from outside is made fit for a single log line: control characters and invalid
 * bytes become visible escapes, and long text is cut with a note of its full length.
 */
#include "util/log_text.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(EscapeForLog, EscapesWhatCouldForgeOrHideALine) {
  // Backslashes pass unchanged, so the escaping cannot be reversed. The bytes C2 85 are valid
  // UTF-8 but encode a control character, so they are escaped while Cyrillic letters are kept.
  struct Row {
    std::string In, Out;
  } rows[] = {
      {"sub\\b.txt", "sub\\b.txt"},
      {"x\r\n[21:00:00.000] [orvex-server] FORGED", "x\\r\\n[21:00:00.000] [orvex-server] FORGED"},
      {"a\tb\x01\x1b[2J\x7f", "a\\tb\\x01\\x1B[2J\\x7F"},
      {"Файл.txt", "Файл.txt"},
      {"\xff\xfe", "\\xFF\\xFE"},
      {"C1 \xc2\x85 end", "C1 \\xC2\\x85 end"},
      {std::string("nul\0in", 6), "nul\\x00in"},
  };
  for (const Row& row : rows) EXPECT_EQ(EscapeForLog(row.In), row.Out) << row.In;
}

TEST(EscapeForLog, CutsLongTextAndNotesItsLength) {
  EXPECT_EQ(EscapeForLog(std::string(kMaxLoggedTextChars, 'a')), std::string(kMaxLoggedTextChars, 'a'));
  // Characters are counted, not bytes: 600 two-byte letters.
  std::string longText;
  for (int i = 0; i < 600; ++i) longText += "ж";
  std::string out = EscapeForLog(longText);
  // Each letter takes two bytes, so the kept part is twice the limit in bytes.
  EXPECT_EQ(out.substr(0, 2 * kMaxLoggedTextChars), longText.substr(0, 2 * kMaxLoggedTextChars));
  EXPECT_NE(out.find("600"), std::string::npos) << out;
  EXPECT_LT(out.size(), 2 * kMaxLoggedTextChars + 80);
  std::string huge(8 << 20, 'n');
  EXPECT_LT(EscapeForLog(huge).size(), kMaxLoggedTextChars + 80);
  EXPECT_NE(EscapeForLog(huge).find(std::to_string(8 << 20)), std::string::npos);
}

}  // namespace
}  // namespace orvex
