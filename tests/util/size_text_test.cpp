#include "util/size_text.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(SizeToText, Examples) {
  struct {
    int Decimals;
    std::int64_t Size;
    const char* Text;
  } cases[] = {
      // The examples of the size text, one decimal.
      {1, 0, "0"},
      {1, 1023, "1023"},
      {1, 1024, "1 kb"},
      {1, 1536, "1536"},
      {1, 9499, "9499"},
      {1, 9500, "9.3 kb"},
      {1, 10000, "9.8 kb"},
      {1, 1048576, "1 mb"},
      {1, 10000000, "9.5 mb"},
      {1, 123456789, "117.7 mb"},
      {1, 1099511627776LL, "1024 gb"},
      // No unit beyond gb.
      {1, 1125899906842624LL, "1048576 gb"},
      {2, 123456789, "117.74 mb"},
      // Trailing zeros and a bare point are dropped.
      {2, 10240 + 1, "10 kb"},
      {3, 15360 + 512, "15.5 kb"},
      // Mixed: exact kb, then divided on.
      {1, 1024LL * 10001, "9.8 mb"},
      // Decimals 0: a non-multiple stays in bytes whatever its size.
      {0, 123456789, "123456789"},
      {0, 10000, "10000"},
      {0, 3LL * 1024 * 1024, "3 mb"},
      // Half away from zero: 9728 / 1024 = 9.5 exactly.
      {0, 9728, "9728"},
      {1, 9728 + 1, "9.5 kb"},
      {1, -2048, "-2 kb"},
      {1, -5000, "-5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Decimals << ", " << c.Size);
    EXPECT_EQ(SizeToText(c.Decimals, c.Size), c.Text);
  }
}

TEST(FormatFraction, RoundsHalfAwayFromZero) {
  EXPECT_EQ(FormatFraction(0.25, 1), "0.3");
  EXPECT_EQ(FormatFraction(2.5, 0), "3");
  EXPECT_EQ(FormatFraction(0.04, 1), "0");
  EXPECT_EQ(FormatFraction(-1.25, 1), "-1.3");
}

}  // namespace
}  // namespace orvex
