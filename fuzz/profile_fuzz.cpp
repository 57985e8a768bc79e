// The program's INI file as the log reads it: any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  std::string_view text(reinterpret_cast<const char*>(Data), Size);
  std::int64_t value = 0;
  orvex::ProfileTextToInt(orvex::ProfileString(text, "dvLog", "level", "4"), value);
  orvex::ProfileString(text, "dvLog", "file", "");
  orvex::ProfileString(text, "", "", "");
  return 0;
}
