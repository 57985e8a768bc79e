/*
 * Turns calls on a local object into requests that carry the index of the peer's object, which the
 * interpreter encodes, sends and answers from the reply. The interpreter pointer doubles as the
 * state: once Orphan has nulled it, calls throw and destruction sends nothing.
 */
#include "net/data_dispatch.h"

#include "base/exceptions.h"
#include "net/net_texts.h"

namespace orvex {

namespace {}

TDataDispatch::TDataDispatch(TDataBlockInterpreter* Interpreter, std::int32_t Index)
    : FIndex(Index), FInterpreter(Interpreter) {
  if (FInterpreter) FInterpreter->AddProxy(this);
}

TDataDispatch::~TDataDispatch() {
  if (!FInterpreter) return;
  TDataBlockInterpreter* interpreter = FInterpreter;
  // A destructor must not throw: a failed free-object request only means the
  // peer keeps its object until the connection ends.
  try {
    interpreter->RequestFreeObject(FIndex);
  } catch (...) {
  }
  // Must run even when the request failed, or the interpreter would keep a dangling pointer and
  // call Orphan on it later.
  interpreter->RemoveProxy(this);
}

HRESULT TDataDispatch::GetIDsOfNames(const TGUID&, const std::vector<std::string>& Names, std::uint32_t,
                                     std::vector<TDispID>& DispIDs) {
  if (!FInterpreter) throw Exception(kTextProxyOrphaned);
  return FInterpreter->RequestIdsOfNames(FIndex, Names, DispIDs);
}

HRESULT TDataDispatch::Invoke(TDispID DispID, const TGUID&, std::uint32_t, std::uint16_t Flags,
                              TDispParams& Params, Variant* VarResult, TExcepInfo* ExcepInfo, unsigned*) {
  if (!FInterpreter) throw Exception(kTextProxyOrphaned);
  return FInterpreter->RequestInvoke(FIndex, DispID, Flags, Params, VarResult, ExcepInfo);
}

}  // namespace orvex
