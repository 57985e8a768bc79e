/*
 * Keeps a per-thread error record and turns a failure code into an exception, taking its text from
 * that record when there is one.
 */
#include "com/error_info.h"

namespace orvex {

namespace {
thread_local std::optional<TErrorInfo> gErrorInfo;
}

void SetErrorInfo(std::optional<TErrorInfo> Info) { gErrorInfo = std::move(Info); }

std::optional<TErrorInfo> GetErrorInfo() {
  std::optional<TErrorInfo> info = std::move(gErrorInfo);
  // A moved-from optional still holds a value, so this reset is what empties the slot.
  gErrorInfo.reset();
  return info;
}

HRESULT SafeCallCheck(HRESULT Code) {
  if (!Failed(Code)) return Code;
  std::optional<TErrorInfo> info = GetErrorInfo();
  if (info && !info->Description.empty())
    throw EOleException(info->Description, Code, info->Source, info->HelpFile);
  throw EOleSysError(HResultText(Code), Code);
}

}  // namespace orvex
