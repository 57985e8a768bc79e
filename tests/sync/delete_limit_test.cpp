// The deletion guard's value and its decision, by table.
#include "sync/delete_limit.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"

namespace orvex {
namespace {

TEST(DeleteLimit, ParsesCountsAndShares) {
  struct Row {
    const char* Text;
    bool Given, Share;
    double Value;
  } rows[] = {
      {"", false, false, 0},     {"  ", false, false, 0},   {"500", true, false, 500},
      {" 25% ", true, true, 25}, {"2.5%", true, true, 2.5}, {"0", true, false, 0},
      {"100%", true, true, 100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    TDeleteLimit limit = ParseDeleteLimit(row.Text);
    EXPECT_EQ(limit.Given, row.Given);
    EXPECT_EQ(limit.Share, row.Share);
    EXPECT_DOUBLE_EQ(limit.Value, row.Value);
  }
}

TEST(DeleteLimit, RefusesWhatIsNeitherACountNorAShare) {
  for (const char* text : {"-1", "+5", "abc", "25%%", "101%", "1.5", "%", "5 files", "1e3", "-5%"}) {
    SCOPED_TRACE(text);
    try {
      ParseDeleteLimit(text);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("maxdelete \"" + std::string(text) + "\""), std::string::npos)
          << e.Message();
    }
  }
}

TEST(DeleteLimit, DecidesByCountShareAndEmptyMaster) {
  struct Row {
    const char* Limit;
    int Deletes, Target, Master;
    bool Refused;
  } rows[] = {
      {"", 900, 1000, 100, false},  // no limit: only an empty master is refused
      {"", 3, 3, 0, true},          // an empty master against a target with files
      {"", 0, 0, 0, false},         // both empty: nothing to delete
      {"", 3, 3, -1, false},        // master unknown
      {"100%", 3, 3, 0, false},     // a given limit lifts the empty-master refusal
      {"0", 3, 3, 0, true},        {"5", 5, 10, 5, false},
      {"5", 6, 10, 4, true},       {"25%", 2, 10, 8, false},  // 2 of 10 is within 2.5
      {"25%", 3, 10, 7, true},     {"0", 0, 10, 10, false},   // no deletes never trips the guard
      {"0%", 1, 10, 9, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Limit) + " " + std::to_string(row.Deletes) + "/" +
                 std::to_string(row.Target));
    std::string why = DeleteLimitViolation(ParseDeleteLimit(row.Limit), row.Deletes, row.Target, row.Master);
    EXPECT_EQ(!why.empty(), row.Refused) << why;
  }
  EXPECT_EQ(DeleteLimitViolation(ParseDeleteLimit("25%"), 3, 10, 7),
            "Синхронизация удалила бы 3 файлов из 10, больше допустимого (maxdelete=25%)");
}

}  // namespace
}  // namespace orvex
