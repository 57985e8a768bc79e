// Fuzzes the reading of .diff text: an unknown symbol is an Exception, any
// other input gives entries whose codes are 1 to 3.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/exceptions.h"
#include "sync/change_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace orvex;
  TStringList changes;
  try {
    ParseChangeList(changes, std::string_view(reinterpret_cast<const char*>(Data), Size));
  } catch (const Exception&) {
  }
  for (int i = 0; i < changes.Count(); ++i)
    if (changes.Objects(i) < 1 || changes.Objects(i) > 3) __builtin_trap();
  TStringList copy = changes;
  ChangeSummary(copy, changes.Count());
  return 0;
}
