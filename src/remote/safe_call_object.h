#pragma once
// TSafeCallInterfacedObject: the base of objects whose interface operations
// never let an exception escape. An operation runs its body through
// SafeCall; a failure becomes a failure code plus this thread's error
// information holding the exception's message, which the caller turns back
// into an exception (SafeCallCheck). Objects are held by std::shared_ptr.

#include <exception>

#include "com/error_info.h"
#include "com/guid.h"
#include "com/hresult.h"

namespace orvex {

class TSafeCallInterfacedObject : public virtual ISupportErrorInfo {
 public:
  // S_OK when the object implements an interface of identity IID (its own
  // or an ancestor's), S_FALSE otherwise.
  HRESULT InterfaceSupportsErrorInfo(const TGUID& IID) override;

 protected:
  // The identities the object implements; a subclass adds its own and asks
  // its base for the rest. Base: IUnknown and ISupportErrorInfo.
  virtual bool Implements(const TGUID& IID) const;

  // The failure conversion: records E's message as the current error
  // information (interface IUnknown, empty source and help file) and
  // returns the code the caller sees: E_ABORT for the user's cancel
  // (EAbort), an EOleSysError's own code, E_FAIL for anything else. Never
  // throws.
  static HRESULT SafeCallException(const std::exception_ptr& E) noexcept;

  // Runs Body; S_OK, or SafeCallException of what it threw.
  template <typename F>
  static HRESULT SafeCall(F&& Body) noexcept {
    try {
      Body();
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception());
    }
  }
};

}  // namespace orvex
