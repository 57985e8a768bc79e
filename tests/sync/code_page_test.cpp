// The "codepage" setting's values and the conversions at the disk's edge.
#include "sync/code_page.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"

namespace orvex {
namespace {

// "Файл" in Windows-1251 and in UTF-8.
const std::string kFile1251 = "\xD4\xE0\xE9\xEB";
const std::string kFileUtf8 = "Файл";

// Case and surrounding blanks do not matter, but the whole value has to match: "12510" is refused
// although it begins with a valid name.
TEST(CodePage, ParsesTheSettingsValues) {
  struct Row {
    const char* Text;
    TCodePage Expected;
  } rows[] = {{"", TCodePage::cpAuto},       {"auto", TCodePage::cpAuto},
              {" AUTO ", TCodePage::cpAuto}, {"utf-8", TCodePage::cpUtf8},
              {"UTF8", TCodePage::cpUtf8},   {"1251", TCodePage::cp1251},
              {"cp1251", TCodePage::cp1251}, {"Windows-1251", TCodePage::cp1251}};
  for (const auto& row : rows) EXPECT_EQ(ParseCodePage(row.Text), row.Expected) << row.Text;
  for (const char* bad : {"866", "koi8-r", "utf-16", "12510"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseCodePage(bad), Exception);
  }
}

TEST(CodePage, FindsABadByteAnywhere) {
  // 21 is no multiple of 4, 8 or 16, so a check that works in blocks is tried inside a block and
  // in the remainder.
  const std::string ascii(21, 'a');
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    std::string text = ascii;
    text[at] = '\xD4';  // a Windows-1251 letter, no UTF-8 lead byte before ASCII
    EXPECT_FALSE(IsUtf8Text(text)) << at;
    // At odd offsets the two-byte letters cross the borders of even-sized blocks and must still
    // count as valid.
    text = ascii.substr(0, at) + kFileUtf8 + ascii.substr(at);
    EXPECT_TRUE(IsUtf8Text(text)) << at;
  }
  EXPECT_TRUE(IsUtf8Text(""));
}

TEST(CodePage, DecodesByTheSetting) {
  struct Row {
    const char* Name;
    std::string Text;
    TCodePage CodePage;
    std::string Expected;
  } rows[] = {
      {"auto keeps UTF-8", kFileUtf8 + ".txt\r\n", TCodePage::cpAuto, kFileUtf8 + ".txt\r\n"},
      {"auto converts what is not UTF-8", kFile1251 + ".txt\r\n", TCodePage::cpAuto, kFileUtf8 + ".txt\r\n"},
      {"auto: ASCII is both", "a.txt", TCodePage::cpAuto, "a.txt"},
      // Another tool's UTF-8 list naming one file whose name is not UTF-8.
      {"auto decides line by line", kFileUtf8 + ".txt\r\nbad\xFF.txt\n" + kFile1251 + "\r", TCodePage::cpAuto,
       kFileUtf8 + ".txt\r\nbadя.txt\n" + kFileUtf8 + "\r"},
      // "Р°" in Windows-1251 is the UTF-8 bytes of "а": 1251 always converts.
      {"1251 converts even valid UTF-8", "\xD0\xB0", TCodePage::cp1251, "Р°"},
      {"utf-8 takes bytes as they are", kFile1251, TCodePage::cpUtf8, kFile1251},
      {"a byte without a character stays", "a\x98" + kFile1251, TCodePage::cp1251, "a\x98" + kFileUtf8},
      {"the euro sign and quotes", "\x88\xAB\xBB", TCodePage::cp1251, "€«»"},
  };
  for (const auto& row : rows) EXPECT_EQ(DecodeText(row.Text, row.CodePage), row.Expected) << row.Name;
}

TEST(CodePage, EncodesFor1251AndDropsWhatItCannotHold) {
  TStringList lines{kFileUtf8 + ".txt", "漢字.txt", "plain.txt", "ёЁ€"};
  std::vector<std::string> dropped;
  // Works on the list in place. A line with a character that 1251 lacks is taken out whole and
  // handed back in dropped, so no name is stored with substitute characters.
  EncodeLines(lines, TCodePage::cp1251, dropped);
  EXPECT_EQ(lines.Text(), kFile1251 + ".txt\r\nplain.txt\r\n\xB8\xA8\x88\r\n");
  EXPECT_EQ(dropped, (std::vector<std::string>{"漢字.txt"}));
  // Read back, the kept lines are what they were.
  EXPECT_EQ(DecodeText(lines.Text(), TCodePage::cp1251), kFileUtf8 + ".txt\r\nplain.txt\r\nёЁ€\r\n");

  TStringList same{"漢字.txt"};
  dropped.clear();
  // Both settings store UTF-8, which can hold the name, so the list stays as it is and dropped,
  // cleared above, stays empty.
  EncodeLines(same, TCodePage::cpAuto, dropped);
  EncodeLines(same, TCodePage::cpUtf8, dropped);
  EXPECT_EQ(same.Text(), "漢字.txt\r\n");
  EXPECT_TRUE(dropped.empty());
}

}  // namespace
}  // namespace orvex
