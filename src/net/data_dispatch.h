#pragma once
// TDataDispatch: the proxy of an object that lives at the peer, by its index
// in the peer's object table. Calling it by dispatch id sends an invoke
// request through its interpreter. When its last reference goes it sends one
// free-object request, unless its interpreter is gone.

#include <cstdint>

#include "com/dispatch.h"
#include "net/interpreter.h"

namespace orvex {

class TDataDispatch : public IDispatch {
 public:
  // Registers with Interpreter (which must outlive it or tell it first).
  TDataDispatch(TDataBlockInterpreter* Interpreter, std::int32_t Index);
  ~TDataDispatch() override;
  TDataDispatch(const TDataDispatch&) = delete;
  TDataDispatch& operator=(const TDataDispatch&) = delete;

  std::int32_t Index() const { return FIndex; }
  TDataBlockInterpreter* Interpreter() const { return FInterpreter; }
  // Called by the interpreter when it goes first.
  void Orphan() { FInterpreter = nullptr; }

  HRESULT GetIDsOfNames(const TGUID& IID, const std::vector<std::string>& Names, std::uint32_t Locale,
                        std::vector<TDispID>& DispIDs) override;
  // Exceptions of the request (an error reply, a transport failure) pass on
  // to the caller, so the user sees their text.
  HRESULT Invoke(TDispID DispID, const TGUID& IID, std::uint32_t Locale, std::uint16_t Flags,
                 TDispParams& Params, Variant* VarResult, TExcepInfo* ExcepInfo, unsigned* ArgErr) override;

 private:
  std::int32_t FIndex;
  TDataBlockInterpreter* FInterpreter;
};

}  // namespace orvex
