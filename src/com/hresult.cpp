/*
 * Turns HRESULT codes into readable text and failed codes into exceptions.
 */
#include "com/hresult.h"

#include "base/format.h"
#include "com/com_texts.h"

namespace orvex {

std::string HResultText(HRESULT Code) {
  // The cast exposes the bit pattern: E_FAIL is negative as an HRESULT but reads 80004005 here.
  std::string hex = Format("%.8X", {static_cast<std::uint32_t>(Code)});
  for (const THResultText& known : kHResultTexts)
    if (known.Code == Code) return Format("%s (0x%s)", {known.Text, hex});
  return Format(kTextHResultUnknown, {hex});
}

HRESULT OleCheck(HRESULT Code) {
  if (Failed(Code)) throw EOleSysError(HResultText(Code), Code);
  return Code;
}

}  // namespace orvex
