#include "sync/sync_source.h"

#include "base/exceptions.h"
#include "com/error_info.h"

namespace orvex {

void CheckSyncCall(HRESULT Code) {
  if (Succeeded(Code)) return;
  if (Code == E_ABORT) {
    GetErrorInfo();  // the record is the cancel's; leave nothing behind
    throw EAbort();
  }
  SafeCallCheck(Code);
}

}  // namespace orvex
