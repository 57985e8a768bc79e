// Fuzzes LoadFrom and the value decoder: any bytes either decode or are
// refused with an exception; what decodes encodes again to the same bytes.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/exceptions.h"
#include "net/data_block.h"
#include "net/interpreter.h"

namespace {

class TDiscard : public orvex::ISendDataBlock {
 public:
  orvex::IDataBlockPtr Deliver(const orvex::IDataBlockPtr&, bool) override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace orvex;
  if (Size > INT_MAX) return 0;
  TDataBlockInterpreter codec(std::make_shared<TDiscard>(), "");
  TDataBlock block;
  try {
    block.LoadFrom(Data, static_cast<int>(Size), false);
  } catch (const Exception&) {
    return 0;
  }
  for (int i = 0; i < 64 && block.Remaining() > 0; ++i) {
    Variant first;
    try {
      first = codec.DecodeValue(block);
    } catch (const Exception&) {
      break;
    }
    TDataBlock once, twice;
    try {
      codec.EncodeValue(once, first);
      Variant second = codec.DecodeValue(once);
      codec.EncodeValue(twice, second);
    } catch (const Exception&) {
      continue;  // e.g. a by-reference dispatch decodes but cannot be sent back
    }
    // Object references get new table indices each time; all else is stable.
    if (codec.Objects().IsEmpty() && (once.PayloadSize() != twice.PayloadSize() ||
                                      std::memcmp(once.RawBuffer() + 8, twice.RawBuffer() + 8,
                                                  static_cast<std::size_t>(once.PayloadSize())) != 0))
      __builtin_trap();
  }
  return 0;
}
