#pragma once
// The current-error-information slot: one per thread. An object whose
// interface operation fails records what went wrong here and returns a
// failure code; the caller takes the record out and turns it back into an
// exception with the same text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "com/guid.h"
#include "com/hresult.h"
#include "com/unknown.h"

namespace orvex {

struct TErrorInfo {
  TGUID IID;  // the interface whose operation failed
  std::string Source;
  std::string Description;
  std::string HelpFile;
  std::uint32_t HelpContext = 0;
};

// Replaces this thread's record (nothing clears it).
void SetErrorInfo(std::optional<TErrorInfo> Info);

// Takes this thread's record out, leaving the slot empty.
std::optional<TErrorInfo> GetErrorInfo();

// Answers whether an object's interface of identity IID records error
// information: S_OK when it does, S_FALSE otherwise.
class ISupportErrorInfo : public virtual IUnknown {
 public:
  virtual HRESULT InterfaceSupportsErrorInfo(const TGUID& IID) = 0;
};

// After a call that returned the failure Code: throws EOleException with the
// recorded description when the slot holds one, otherwise EOleSysError with
// HResultText (Code). Returns Code when it is no failure.
HRESULT SafeCallCheck(HRESULT Code);

}  // namespace orvex
