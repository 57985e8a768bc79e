#include "sync/sync_source.h"

#include "com/error_info.h"
#include "util/exceptions.h"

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
