// The texts of the wire extensions: the announcement, the ranged-read
// request and its reply header, the modes answer.
#include "sync/wire_extensions.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// Each row is parsed on its own and compared as a whole set of flags. An entry counts only with a
// version this side speaks, and a refused or unknown entry does not spoil its neighbours:
// "batch;2,ranges;1" still gives ranges.
TEST(WireExtensions, AnAnnouncementNamesOnlyWhatThisSideSpeaks) {
  struct Case {
    const char* Value;
    // The rows fix the order of the flags: ranges, modes, parallel, pipeline, batch. A row with
    // fewer values leaves the rest at their defaults.
    TWireExtensions Named;
  } cases[] = {
      {"ranges;1,modes;1,parallel;1,pipeline;1,batch;1", kAllExtensions},
      {"ranges;1,modes;1,parallel;1,pipeline;1", {true, true, true, true, false}},
      {"batch;2,ranges;1", {true, false, false, false, false}},
      {" modes ; 1 ", {false, true, false, false}},
      {"ranges;2,modes;1", {false, true, false, false}},  // a version this side does not speak
      {"ranges,modes", {}},                               // no version: nothing is assumed
      {"pipeline;1,ranges;1,zip;1", {true, false, false, true}},
      {"", {}},
      {";;,,", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseExtensions(c.Value), c.Named) << c.Value;
  // Writer and reader must agree: what ExtensionsValue writes for the full set has to parse back
  // to the full set.
  EXPECT_EQ(ParseExtensions(ExtensionsValue(kAllExtensions)), kAllExtensions);
}

TEST(WireExtensions, TakingTheAnnouncementLeavesTheOtherSettingsAsTheyWere) {
  // The announcement comes twice, in different letter case. Both lines are found, their flags are
  // joined and both lines are removed, while the settings around them keep their order.
  TStringList settings{"master=CAT", "Orvex-Extensions=ranges;1", "error=0", "orvex-extensions=modes;1"};
  EXPECT_EQ(TakeExtensions(settings), (TWireExtensions{true, true, false, false}));
  EXPECT_EQ(settings.Text(), "master=CAT\r\nerror=0\r\n");
  // The first call took the lines out, so a second one finds no extension.
  EXPECT_EQ(TakeExtensions(settings), TWireExtensions{});
}

TEST(WireExtensions, ABatchRequestParsesBackOrNotAtAll) {
  // The paths hold a backslash, a colon and a blank on purpose: only the line feed parts one path
  // from the next, so these must come back unchanged.
  TBatchRequest request{65536, 1048576, {"a.txt", "sub\\b:c.txt", "d e"}};
  TBatchRequest back;
  ASSERT_TRUE(ParseBatchRequest(BatchRequestName(request), back));
  EXPECT_EQ(back.Length, request.Length);
  EXPECT_EQ(back.Cap, request.Cap);
  EXPECT_EQ(back.Paths, request.Paths);
  // Pins the exact text: prefix, Length, Cap, then a line feed before each path and none after the
  // last.
  EXPECT_EQ(BatchRequestName({1, 2, {"x"}}), "orvex-batch:1:2\nx");
  std::string tooMany = "orvex-batch:1:2";
  // The loop runs through kMaxBatchFiles itself, so it adds one path more than the limit allows.
  for (std::size_t i = 0; i <= kMaxBatchFiles; ++i) tooMany += "\nf";
  // Refused here: no path, an empty path at the end or in the middle, a missing Cap, a sign, a
  // non-number, a third number, another request's prefix and too many paths.
  for (const std::string& bad :
       {std::string("orvex-batch:1:2"), std::string("orvex-batch:1:2\n"),
        std::string("orvex-batch:1:2\na\n\nb"), std::string("orvex-batch:1\na"),
        std::string("orvex-batch:-1:2\na"), std::string("orvex-batch:1:x\na"),
        std::string("orvex-batch:1:2:3\na"), std::string("orvex-range:0:1:a"), tooMany})
    EXPECT_FALSE(ParseBatchRequest(bad, back)) << bad;
}

TEST(WireExtensions, ABatchReplySplitsIntoItsFilesOrNotAtAll) {
  std::string reply;
  AppendBatchLine(reply, TBatchStatus::Found, {5, 77}, 3);
  AppendBatchLine(reply, TBatchStatus::Missing);
  AppendBatchLine(reply, TBatchStatus::ByRange);
  AppendBatchLine(reply, TBatchStatus::Found, {2, 78}, 2);
  // The empty line ends the status lines. The bytes of the found files follow without separators,
  // in line order, so the lengths 3 and 2 cut "abcxy" into "abc" and "xy".
  reply += "\nabcxy";
  EXPECT_EQ(reply, "F 5 77 3\nN\nR\nF 2 78 2\n\nabcxy");
  // The span only borrows the string's storage. For bytes(bad) below that string is a temporary,
  // which lasts until the parse call is over.
  auto bytes = [](const std::string& Text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
  };
  auto text = [](std::span<const std::uint8_t> Bytes) {
    return std::string(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  };
  std::vector<TBatchEntry> entries;
  ASSERT_TRUE(ParseBatchReply(bytes(reply), 5, entries));
  ASSERT_EQ(entries.size(), 4u) << "a reply may cover the first files only";
  EXPECT_EQ(entries[0].Status, TBatchStatus::Found);
  EXPECT_EQ(entries[0].Facts, (TPieceFacts{5, 77}));
  EXPECT_EQ(text(entries[0].Bytes), "abc");
  EXPECT_EQ(entries[1].Status, TBatchStatus::Missing);
  EXPECT_EQ(entries[2].Status, TBatchStatus::ByRange);
  EXPECT_EQ(text(entries[3].Bytes), "xy");
  EXPECT_FALSE(ParseBatchReply(bytes(reply), 3, entries)) << "more files than named";
  // Among these: no closing empty line ("N\n"), one byte too few or too many after "F 1 2 1", and
  // "F 1 2 2", whose 2 bytes exceed its first fact, 1.
  for (const char* bad : {"", "\n", "N\n", "F 1 2 1\n\n", "F 1 2 1\n\nab", "F 1 2 2\n\nab", "F 1 2\n\n",
                          "F 1 2 x\n\na", "X\n\n", "F -1 2 0\n\n", "N\nR"})
    EXPECT_FALSE(ParseBatchReply(bytes(bad), 5, entries)) << bad;
}

TEST(WireExtensions, ARangedReadRequestParsesBackOrNotAtAll) {
  TRangeRequest request{4194304, 4194304, "sub\\a:b.txt"};
  TRangeRequest back;
  ASSERT_TRUE(ParseRangeRequest(RangeRequestName(request), back));
  EXPECT_EQ(back.Offset, request.Offset);
  EXPECT_EQ(back.Length, request.Length);
  EXPECT_EQ(back.Path, request.Path) << "a colon in the path stays";
  // Numbers must be bare digits: a sign, a blank or a value beyond 64 bits is refused. The prefix
  // is matched by case, unlike the name of the announcement setting.
  for (const char* bad :
       {"", "a.txt", "orvex-range:", "orvex-range:1:2:", "orvex-range:-1:2:a", "orvex-range:1:+2:a",
        "orvex-range:1 :2:a", "orvex-range:99999999999999999999:2:a", "orvex-range:1:a", "Orvex-range:1:2:a"})
    EXPECT_FALSE(ParseRangeRequest(bad, back)) << bad;
}

TEST(WireExtensions, APieceSplitsIntoItsFactsAndItsBytes) {
  std::string reply = PieceHeader({10, 133000000000000000}) + "0123";
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
  TPieceFacts facts;
  std::span<const std::uint8_t> piece;
  ASSERT_TRUE(ParsePiece(bytes, facts, piece));
  EXPECT_EQ(facts, (TPieceFacts{10, 133000000000000000}));
  EXPECT_EQ(std::string(piece.begin(), piece.end()), "0123");
  // A header needs two unsigned numbers and a line feed. The last entry has a first number of 100
  // digits, which must be refused and not wrap round.
  for (std::string bad : {std::string(), std::string("10 5"), std::string("10\n"), std::string("x 5\nab"),
                          std::string("10 -5\nab"), std::string(100, '1') + " 1\n"}) {
    std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size());
    EXPECT_FALSE(ParsePiece(b, facts, piece)) << bad;
  }
}

TEST(WireExtensions, TheModesAnswerReadsBackAndPassesOverBadLines) {
  std::string text;
  // The mode goes in with file type bits, 0100755, and comes out as the permission digits 755
  // alone.
  AppendModeLine(text, 0100755, "bin\\tool sh");
  AppendModeLine(text, 0644, "a.txt");
  EXPECT_EQ(text, "755 bin\\tool sh\r\n644 a.txt\r\n");
  // Passed over: 9 is no octal digit, "777" has no name, " 644 x" starts with a blank, and octal
  // 10000 lies above 7777.
  text += "99 bad\r\n777\r\n 644 x\r\n10000 y\r\n";
  auto modes = ParseModes(text);
  // Counted before the lookups, because indexing a standard map would add a missing key.
  EXPECT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes["bin\\tool sh"], 0755u);
  EXPECT_EQ(modes["a.txt"], 0644u);
}

}  // namespace
}  // namespace orvex
