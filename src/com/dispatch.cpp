/*
 * Calls a member of an object through IDispatch and turns failures into exceptions, so that
 * callers deal only with a result.
 */
#include "com/dispatch.h"

namespace orvex {

Variant DispCall(const IDispatchPtr& Obj, TDispID DispID, std::uint16_t Flags, std::vector<Variant> Args,
                 bool WantResult) {
  if (!Obj) throw EOleSysError(HResultText(E_POINTER), E_POINTER);
  TDispParams params;
  params.Args = std::move(Args);
  Variant result;
  TExcepInfo excep;
  HRESULT status =
      Obj->Invoke(DispID, GUID_NULL, 0, Flags, params, WantResult ? &result : nullptr, &excep, nullptr);
  // Handled before OleCheck, which gets only the status and not the details in excep.
  if (status == DISP_E_EXCEPTION) {
    // An exception may arrive without a code; 0 would mean success, so the general code replaces
    // it.
    HRESULT code = excep.SCode != 0 ? excep.SCode : DISP_E_EXCEPTION;
    std::string text = excep.Description.empty() ? HResultText(code) : excep.Description;
    throw EOleException(std::move(text), code, excep.Source, excep.HelpFile);
  }
  OleCheck(status);
  // Still an empty Variant when WantResult is false.
  return result;
}

}  // namespace orvex
