#pragma once
// The user-visible texts of the util layer, each written once.

#include <string_view>

namespace orvex {

// Log texts cut to length.
inline constexpr std::string_view kTextCutNote = "... (обрезано, всего символов: %s)";

// UTF-16.
inline constexpr std::string_view kTextNotUtf8 = "Текст не является допустимым UTF-8";
inline constexpr std::string_view kTextLoneSurrogate = "Текст UTF-16 содержит непарный суррогат";

}  // namespace orvex
