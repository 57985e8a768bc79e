// Fuzzes the serving side: any block given to Interpret is answered or
// refused; the interpreter never crashes, and an object created first stays
// callable.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/exceptions.h"
#include "com/class_registry.h"
#include "com/dispatch.h"
#include "net/data_block.h"
#include "net/interpreter.h"

namespace {

using namespace orvex;

const char kClass[] = "{6A1C0C55-3E7B-4C2B-9C21-00000000F022}";

class TDiscard : public ISendDataBlock {
 public:
  IDataBlockPtr Deliver(const IDataBlockPtr&, bool) override { return nullptr; }
};

// Echoes its last argument, writes through by-reference arguments, makes
// child objects (member 4), and fails with a dispatch exception (member 3).
class TFuzzObject : public IDispatch {
 public:
  HRESULT GetTypeInfoCount(unsigned& Count) override { return Count = 0, S_OK; }
  HRESULT GetTypeInfo(unsigned, std::uint32_t, IUnknownPtr&) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const TGUID&, const std::vector<std::string>& Names, std::uint32_t,
                        std::vector<TDispID>& DispIDs) override {
    if (Names.size() == 1 && Names[0] == "Echo") return DispIDs.assign(1, 1), S_OK;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(TDispID DispID, const TGUID&, std::uint32_t, std::uint16_t, TDispParams& Params,
                 Variant* VarResult, TExcepInfo* ExcepInfo, unsigned*) override {
    switch (DispID) {
      case 1:
        if (!Params.Args.empty() && VarResult) *VarResult = Params.Args[0].Deref();
        return S_OK;
      case 2:
        for (Variant& arg : Params.Args)
          if (arg.IsByRef()) arg.Deref() = Variant(std::int32_t(7));
        return S_OK;
      case 3:
        ExcepInfo->SCode = E_FAIL;
        ExcepInfo->Description = "fail";
        return DISP_E_EXCEPTION;
      case 4:
        if (VarResult) *VarResult = Variant(IDispatchPtr(std::make_shared<TFuzzObject>()));
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TScopedClassRegistration registration({StringToGUID(kClass),
                                                "OrvexFuzz.Object",
                                                [] { return std::make_shared<TFuzzObject>(); },
                                                {"Sockets"}});
  if (Size > INT_MAX) return 0;
  TDataBlockInterpreter server(std::make_shared<TDiscard>(), "Sockets");
  // Object 0 exists, so invokes can reach a real object.
  auto create = std::make_shared<TDataBlock>();
  server.EncodeValue(*create, Variant(kClass));
  create->SetTag(CallMarker | acCreateObject);
  server.Interpret(create);

  auto block = std::make_shared<TDataBlock>();
  try {
    block->LoadFrom(Data, static_cast<int>(Size), false);
    server.Interpret(block);
  } catch (const Exception&) {
    // An error reply raises its text; a refused packet is an exception too.
  }
  return 0;
}
