/*
 * Switches the connection only when the wanted state differs, and reads an unparsable class id as
 * null.
 */
#include "net/dispatch_connection.h"

namespace orvex {

void TDispatchConnection::SetConnected(bool Value) {
  if (Value == GetConnected()) return;
  if (Value)
    Connect();
  else
    Disconnect();
}

TGUID TDispatchConnection::GetServerCLSID() const { return TryStringToGUID(FServerGUID).value_or(GUID_NULL); }

}  // namespace orvex
