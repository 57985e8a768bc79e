/*
 * Expands a printf-like text in one left-to-right scan: ordinary characters and %% are copied, and
 * each other complete placeholder takes the next argument and goes through a conversion chosen by
 * its letter. The argument's own kind decides how it is read, so a number can fill %s and a real
 * can fill %d. Arguments left over at the end are ignored.
 */
#include "base/format.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace orvex {

// Each placeholder is copied into a small printf spec of its own and
// formatted with snprintf against an argument of the matching kind, so the
// format text can never make snprintf read an argument that is not there.
std::string Format(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
  std::string out;
  out.reserve(Fmt.size() + 32);
  auto arg = Args.begin();
  std::size_t i = 0;
  while (i < Fmt.size()) {
    char c = Fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < Fmt.size() && Fmt[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    std::size_t start = i++;
    while (i < Fmt.size() && std::string_view("-+ #0").find(Fmt[i]) != std::string_view::npos) ++i;
    while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') ++i;
    if (i < Fmt.size() && Fmt[i] == '.') {
      ++i;
      while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') ++i;
    }
    // The text ended before a type letter, as in "50%": the tail is copied as written and no
    // argument is taken.
    if (i >= Fmt.size()) {
      out.append(Fmt.substr(start));
      break;
    }
    char type = Fmt[i++];
    // The placeholder without its letter: "%-8.3f" gives "%-8.3", and the cases below add the
    // conversion.
    std::string spec(Fmt.substr(start, i - 1 - start));
    if (spec.size() > 24) spec.resize(1);  // absurd widths are ignored
    const FormatArg* value = arg != Args.end() ? &*arg++ : nullptr;
    std::vector<char> buffer(64);
    auto put = [&](const std::string& full, auto v) {
      int n = std::snprintf(buffer.data(), buffer.size(), full.c_str(), v);
      if (n < 0) return;
      // snprintf returns the length without the terminating zero: 63 characters fit the 64 bytes,
      // 64 need a second pass with 65.
      if (static_cast<std::size_t>(n) >= buffer.size()) {
        buffer.resize(n + 1);
        std::snprintf(buffer.data(), buffer.size(), full.c_str(), v);
      }
      out.append(buffer.data(), n);
    };
    switch (type) {
      case 's': {
        std::string text;
        if (value && value->GetKind() == FormatArg::Kind::Text)
          text = std::string(value->Text());
        else if (value && value->GetKind() == FormatArg::Kind::Integer)
          text = std::to_string(value->Integer());
        else if (value)
          text = std::to_string(value->Real());
        // A bare %s skips snprintf and keeps zero bytes inside the text; with flags, width or
        // precision the text ends at the first one.
        if (spec == "%")
          out += text;
        else
          put(spec + "s", text.c_str());
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        std::int64_t v = 0;
        if (value && value->GetKind() == FormatArg::Kind::Integer)
          v = value->Integer();
        else if (value && value->GetKind() == FormatArg::Kind::Real)
          v = static_cast<std::int64_t>(value->Real());
        // The argument is 64 bits wide and the length modifier must match it; -1 under %x gives
        // sixteen f's.
        std::string full = spec + (type == 'd' || type == 'i' ? PRId64
                                   : type == 'u'              ? PRIu64
                                   : type == 'x'              ? PRIx64
                                                              : PRIX64);
        put(full, v);
        break;
      }
      case 'f':
      case 'g':
      case 'e': {
        double v = 0;
        if (value && value->GetKind() == FormatArg::Kind::Real)
          v = value->Real();
        else if (value && value->GetKind() == FormatArg::Kind::Integer)
          v = static_cast<double>(value->Integer());
        put(spec + type, v);
        break;
      }
      default:
        out.append(Fmt.substr(start, i - start));
        break;
    }
  }
  return out;
}

}  // namespace orvex
