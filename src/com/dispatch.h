#pragma once
// IDispatch: an object called by dispatch id with an argument list, the
// automation way. The socket protocol's proxy (TDataDispatch) and every object
// a server hands out implement it.
//
// Argument order is the standard one: Args[0] is the LAST argument of the
// call. A by-reference argument is a Variant made with Variant::ByRef or
// Variant::ByRefVariant; the callee writes through it.

#include <cstdint>
#include <string>
#include <vector>

#include "com/guid.h"
#include "com/hresult.h"
#include "com/unknown.h"
#include "com/variant.h"

namespace orvex {

using TDispID = std::int32_t;

// Invoke flags (the 16-bit automation invoke kinds).
inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 8;

inline constexpr TDispID DISPID_UNKNOWN = -1;

struct TDispParams {
  std::vector<Variant> Args;       // standard order: Args[0] is the last argument
  std::vector<TDispID> NamedArgs;  // ids of the first NamedArgs.size() entries of Args
};

// The exception record of a failed call (DISP_E_EXCEPTION).
struct TExcepInfo {
  std::uint16_t Code = 0;
  std::string Source;
  std::string Description;
  std::string HelpFile;
  std::uint32_t HelpContext = 0;
  HRESULT SCode = 0;
};

class IDispatch : public virtual IUnknown {
 public:
  // Type information is not offered by any object of this system: no type
  // information (Count 0, S_OK), and E_NOTIMPL with an empty TypeInfo.
  virtual HRESULT GetTypeInfoCount(unsigned& Count) {
    Count = 0;
    return S_OK;
  }
  virtual HRESULT GetTypeInfo(unsigned, std::uint32_t, IUnknownPtr& TypeInfo) {
    TypeInfo.reset();
    return E_NOTIMPL;
  }
  // Fills DispIDs (resized to Names.size()) with the ids of the member and
  // parameter names; DISP_E_UNKNOWNNAME for a name it does not know.
  virtual HRESULT GetIDsOfNames(const TGUID& IID, const std::vector<std::string>& Names, std::uint32_t Locale,
                                std::vector<TDispID>& DispIDs) = 0;
  // Calls member DispID. VarResult is nullptr when no result is wanted;
  // ExcepInfo is filled when DISP_E_EXCEPTION is returned; ArgErr may be
  // nullptr. A failure of the call is the returned code; a proxy may also
  // throw Exception when the request cannot be carried out (an error reply
  // of the peer, a transport failure), so that its text reaches the user.
  virtual HRESULT Invoke(TDispID DispID, const TGUID& IID, std::uint32_t Locale, std::uint16_t Flags,
                         TDispParams& Params, Variant* VarResult, TExcepInfo* ExcepInfo,
                         unsigned* ArgErr) = 0;
};

// The platform's dispatch call: invokes Obj's member DispID as Flags with
// Args (standard order, see above) and returns its result (empty when
// WantResult is false). A DISP_E_EXCEPTION becomes EOleException with the
// object's description and status code; any other failure EOleSysError.
// An empty Obj throws EOleSysError (E_POINTER).
Variant DispCall(const IDispatchPtr& Obj, TDispID DispID, std::uint16_t Flags, std::vector<Variant> Args,
                 bool WantResult = true);

}  // namespace orvex
