#pragma once
// Conversion between character sets through the C library's iconv, so that
// texts made on Windows in its 8-bit code page can be read as UTF-8 and
// written back. A converter belongs to one thread at a time.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// The iconv name of the Windows Cyrillic code page.
inline constexpr const char* kCharsetCp1251 = "CP1251";
inline constexpr const char* kCharsetUtf8 = "UTF-8";

class TCharsetConverter {
 public:
  // Throws EOSError when the C library cannot convert From to To.
  TCharsetConverter(const char* From, const char* To);
  ~TCharsetConverter();
  TCharsetConverter(const TCharsetConverter&) = delete;
  TCharsetConverter& operator=(const TCharsetConverter&) = delete;

  // Appends the conversion of In to Out. Returns false at the first
  // sequence that From cannot decode or To cannot encode: Out then holds the
  // conversion of what came before it and FailedAt its offset in In.
  bool Convert(std::string_view In, std::string& Out, std::size_t& FailedAt);

 private:
  void* FHandle;
};

}  // namespace orvex
