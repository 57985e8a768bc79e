/*
 * Turns byte counts into short texts, dividing exactly while it can and otherwise rounding through
 * FormatFraction.
 */
#include "util/size_text.h"

#include <cmath>

namespace orvex {

namespace {

// More fraction digits than a double holds would only show noise.
constexpr int kMaxDecimals = 9;

}  // namespace

std::string FormatFraction(double X, int Decimals) {
  if (Decimals < 0) Decimals = 0;
  if (Decimals > kMaxDecimals) Decimals = kMaxDecimals;
  double scale = std::pow(10.0, Decimals);
  // std::round rounds half away from zero.
  double scaled = std::round(std::fabs(X) * scale);
  // Working in whole units avoids binary fraction noise: 9.765625 with one decimal becomes 98
  // units, then 9 and 8. The scaled value must fit 64 bits.
  auto units = static_cast<std::uint64_t>(scaled);
  auto factor = static_cast<std::uint64_t>(scale);
  // A negative value that rounds to zero gets no sign, so "-0" cannot appear.
  std::string text = X < 0 && units != 0 ? std::string(1, '-') : std::string();
  text += std::to_string(units / factor);
  std::string fraction = std::to_string(units % factor);
  if (Decimals > 0) {
    // Restores zeros lost in the integer: 1.05 with two decimals leaves remainder 5, padded to
    // "05".
    fraction.insert(0, static_cast<std::size_t>(Decimals) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) {
      text += '.';
      text += fraction;
    }
  }
  return text;
}

std::string SizeToText(int Decimals, std::int64_t Size) {
  std::string result = std::to_string(Size);
  // Zero divides evenly at each step and would otherwise end up as "0 gb".
  if (Size == 0) return result;
  static const char* const kUnits[] = {"kb", "mb", "gb"};
  double x = static_cast<double>(Size);
  for (const char* unit : kUnits) {
    if (Size % 1024 == 0) {
      Size /= 1024;
      x = static_cast<double>(Size);
      result = std::to_string(Size) + " " + unit;
      continue;
    }
    // The limit applies to the amount in the current unit: 10240000 is exactly 10000 kb, which is
    // again over 9500 and becomes "9.8 mb" with one decimal.
    if (Decimals == 0 || x < 9500) break;
    x /= 1024;
    result = FormatFraction(x, Decimals) + " " + unit;
  }
  return result;
}

}  // namespace orvex
