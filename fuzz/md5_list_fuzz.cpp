// Fuzzes TMD5List::ParseList and the comparisons of hash_list_fuzz.h.
#include "hash_list_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  return FuzzHashList<orvex::TMD5List>(Data, Size);
}
