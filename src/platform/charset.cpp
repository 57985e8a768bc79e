#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>

#include "platform/file_system.h"

namespace orvex {

namespace {

constexpr std::size_t kChunk = 4096;

iconv_t Handle(void* P) { return static_cast<iconv_t>(P); }

}  // namespace

TCharsetConverter::TCharsetConverter(const char* From, const char* To) {
  iconv_t h = iconv_open(To, From);
  // iconv_open's documented failure value. NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (h == reinterpret_cast<iconv_t>(-1)) RaiseLastOSError(std::string(From) + " -> " + To);
  FHandle = h;
}

TCharsetConverter::~TCharsetConverter() { iconv_close(Handle(FHandle)); }

bool TCharsetConverter::Convert(std::string_view In, std::string& Out, std::size_t& FailedAt) {
  iconv(Handle(FHandle), nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
  char* in = const_cast<char*>(In.data());
  std::size_t inLeft = In.size();
  while (inLeft > 0) {
    std::size_t start = Out.size();
    Out.resize(start + kChunk);
    char* out = Out.data() + start;
    std::size_t outLeft = kChunk;
    std::size_t done = iconv(Handle(FHandle), &in, &inLeft, &out, &outLeft);
    int error = errno;
    Out.resize(Out.size() - outLeft);
    if (done != static_cast<std::size_t>(-1)) continue;
    if (error == E2BIG) continue;
    // EILSEQ: no form in the other set; EINVAL: a sequence cut at the end.
    FailedAt = In.size() - inLeft;
    return false;
  }
  return true;
}

}  // namespace orvex
