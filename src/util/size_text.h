#pragma once
// Human-readable sizes for the main window and messages.

#include <cstdint>
#include <string>

namespace orvex {

// Size as text: exact multiples of 1024 in "kb", "mb", "gb"; a size from
// 9500 up that is no multiple is divided on with at most Decimals fraction
// digits (rounded half away from zero, trailing zeros dropped, "." as the
// decimal point); smaller sizes, and every non-multiple when Decimals is 0,
// in plain bytes. 1536 -> "1536", 10000 -> "9.8 kb", 1048576 -> "1 mb".
std::string SizeToText(int Decimals, std::int64_t Size);

// X with at most Decimals fraction digits as SizeToText writes them.
std::string FormatFraction(double X, int Decimals);

}  // namespace orvex
