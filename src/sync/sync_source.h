#pragma once
// ISyncSource: how a server-backed job reaches its master. The job holds its
// source by a counted reference; the one implementation is the server client
// TQXSync (src/remote), which forwards each operation to the sync server.
//
// No exception leaves an operation: a failure returns a failure code and
// records its message as this thread's error information (SetErrorInfo,
// com/error_info.h). The caller passes every result through CheckSyncCall,
// which raises that message again, so the user reads the same words; a
// user's cancel travels as E_ABORT and comes back as the silent EAbort.
// One thread at a time; one request is outstanding at a time.

#include <memory>
#include <string>

#include "com/guid.h"
#include "com/hresult.h"
#include "com/unknown.h"
#include "com/variant.h"

namespace orvex {

inline constexpr TGUID IID_ISyncSource{
    0xE9773F15, 0x0392, 0x4A8A, {0xB8, 0xA6, 0xD2, 0x92, 0x6A, 0x1C, 0xEA, 0xD3}};

class ISyncSource : public virtual IUnknown {
 public:
  // Sends the job's settings text (name=value lines, each ended by CR LF)
  // and receives the settings the server keeps for the catalogue named by
  // "master"; an empty Result means the server does not know it.
  virtual HRESULT ExchangeSettings(const std::string& Settings, std::string& Result) = 0;
  // The empty Name: the catalogue's list file as a byte array. A path
  // relative to the catalogue's root: the file's content as a byte array,
  // or Null when the server has no such file.
  virtual HRESULT GetData(const std::string& Name, Variant& Result) = 0;
  // Forwarded to the server as they are; the job calls neither.
  virtual HRESULT PutData(const std::string& Name, const Variant& Data) = 0;
  virtual HRESULT QueryData(const std::string& Name, Variant& Result) = 0;
};

using ISyncSourcePtr = std::shared_ptr<ISyncSource>;

// The code of an operation ended by the user's cancel.
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);

// The caller's side of the failure conversion: nothing for a success;
// EAbort for E_ABORT; otherwise the recorded message as an exception
// (SafeCallCheck: EOleException, or EOleSysError without a record).
void CheckSyncCall(HRESULT Code);

}  // namespace orvex
