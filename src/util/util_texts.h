#pragma once
// The user-visible texts of the util layer, each written once.

#include <string_view>

namespace orvex {

inline constexpr std::string_view kTextCutNote = "... (обрезано, всего символов: %s)";

}  // namespace orvex
