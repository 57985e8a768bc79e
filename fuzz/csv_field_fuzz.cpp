// Fuzzes ParseCSVField over a whole text, as the CSV list reads it, and the
// round trip of AddCSVField: a written field reads back as itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/csv_field.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace orvex;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  std::size_t pos = 0;
  std::string value;
  while (pos < text.size()) {
    const std::size_t before = pos;
    const bool none = ParseCSVField(text, pos, ';', value);
    if (pos > text.size()) __builtin_trap();
    if (!none && pos == before) __builtin_trap();  // a field read moves the cursor
    if (none && pos == before) break;
  }
  std::string line;
  AddCSVField(line, text, ';');
  pos = 0;
  if (ParseCSVField(line, pos, ';', value)) {
    if (!text.empty()) __builtin_trap();
  } else if (value != text) {
    __builtin_trap();
  }
  return 0;
}
