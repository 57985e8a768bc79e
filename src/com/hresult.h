#pragma once
// HRESULT codes of the dispatch calls and the exceptions that carry a failed
// one. A failed code travels as a signed 32-bit value on the wire (VT_I4).

#include <cstdint>
#include <string>

#include "base/exceptions.h"

namespace orvex {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);  // 2147500037
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

inline constexpr bool Succeeded(HRESULT Code) { return Code >= 0; }
inline constexpr bool Failed(HRESULT Code) { return Code < 0; }

// A short text for a failure code ("Ошибка 0x80004005 ..." style), used when
// a failed call brings no description of its own.
std::string HResultText(HRESULT Code);

// A failed HRESULT as an exception. Raised by OleCheck and by DispCall for a
// failure without a description; the top level reports Message().
class EOleSysError : public Exception {
 public:
  EOleSysError(std::string Message, HRESULT ErrorCode)
      : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
  HRESULT ErrorCode() const noexcept { return FErrorCode; }

 private:
  HRESULT FErrorCode;
};

// A dispatch exception reported by the called object (DISP_E_EXCEPTION):
// Message() is the object's description, ErrorCode() its status code.
class EOleException : public EOleSysError {
 public:
  EOleException(std::string Message, HRESULT ErrorCode, std::string Source = {}, std::string HelpFile = {})
      : EOleSysError(std::move(Message), ErrorCode),
        FSource(std::move(Source)),
        FHelpFile(std::move(HelpFile)) {}
  const std::string& Source() const noexcept { return FSource; }
  const std::string& HelpFile() const noexcept { return FHelpFile; }

 private:
  std::string FSource;
  std::string FHelpFile;
};

// Throws EOleSysError with HResultText when Code is a failure; returns Code.
HRESULT OleCheck(HRESULT Code);

}  // namespace orvex
