#pragma once
// Format: the printf-like routine of the program's texts. Placeholders are
// %s, %d, %u, %x, %X, %f, %g and %% with the usual flags, width and precision;
// arguments are checked against their placeholders at run time, never by
// trusting the format (a missing or mismatched argument formats as empty text).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvex {

// One argument of Format: a text, an integer or a real number.
class FormatArg {
 public:
  enum class Kind { Text, Integer, Real };
  FormatArg(std::string_view Text) : FKind(Kind::Text), FText(Text) {}
  FormatArg(const std::string& Text) : FKind(Kind::Text), FText(Text) {}
  FormatArg(const char* Text) : FKind(Kind::Text), FText(Text ? Text : "") {}
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  FormatArg(T Value) : FKind(Kind::Integer), FInteger(static_cast<std::int64_t>(Value)) {}
  FormatArg(double Value) : FKind(Kind::Real), FReal(Value) {}

  Kind GetKind() const { return FKind; }
  std::string_view Text() const { return FText; }
  std::int64_t Integer() const { return FInteger; }
  double Real() const { return FReal; }

 private:
  Kind FKind;
  std::string_view FText;
  std::int64_t FInteger = 0;
  double FReal = 0;
};

// Returns Fmt with its placeholders replaced by Args in order.
std::string Format(std::string_view Fmt, std::initializer_list<FormatArg> Args);

}  // namespace orvex
