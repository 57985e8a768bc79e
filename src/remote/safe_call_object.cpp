#include "remote/safe_call_object.h"

#include <string>

#include "base/exceptions.h"
#include "com/com_texts.h"
#include "remote/remote_texts.h"
#include "sync/sync_source.h"

namespace orvex {

HRESULT TSafeCallInterfacedObject::InterfaceSupportsErrorInfo(const TGUID& IID) {
  return Implements(IID) ? S_OK : S_FALSE;
}

bool TSafeCallInterfacedObject::Implements(const TGUID& IID) const {
  return IID == IID_IUnknown || IID == IID_ISupportErrorInfo;
}

HRESULT TSafeCallInterfacedObject::SafeCallException(const std::exception_ptr& E) noexcept {
  HRESULT code = E_FAIL;
  std::string message;
  try {
    try {
      std::rethrow_exception(E);
    } catch (const EAbort& e) {
      // The user's cancel: the caller turns the code back into a silent abort.
      message = e.Message();
      code = E_ABORT;
    } catch (const EOleSysError& e) {
      message = e.Message();
      if (Failed(e.ErrorCode())) code = e.ErrorCode();
    } catch (const Exception& e) {
      message = e.Message();
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = kTextUnknownFailure;
    }
    TErrorInfo info;
    info.IID = IID_IUnknown;
    info.Description = std::move(message);
    SetErrorInfo(std::move(info));
  } catch (...) {
    // Out of memory while recording: the code alone must do.
  }
  return code;
}

}  // namespace orvex
