/*
 * Opens socket connections, either straight to the configured computer or to those a broker names,
 * and creates objects at the peer. Address and host exclude each other: setting one to a non-empty
 * value empties the other. CreateTransport checks the settings and copies them into a new
 * transport, so later changes do not reach a transport already made. The broker loop writes its
 * choice into the same fields before it opens.
 */
#include "net/socket_connection.h"

#include <cctype>

#include "base/format.h"
#include "net/net_texts.h"

namespace orvex {

namespace {

// The computer text names an address when its leading run of digits and
// dots holds exactly three dots.
bool LooksLikeAddress(const std::string& Computer) {
  // A name such as db1.local stops at its first letter with 0 dots and counts as a host.
  int dots = 0;
  for (char c : Computer) {
    if (c == '.')
      ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      break;
  }
  return dots == 3;
}

}  // namespace

TSocketConnection::~TSocketConnection() {
  try {
    // An exception that left the destructor would end the program, so a failed close is dropped.
    SetConnected(false);
  } catch (...) {
  }
}

void TSocketConnection::SetAddress(std::string Value) {
  // An empty Value leaves the host in force.
  if (!Value.empty()) FHost.clear();
  FAddress = std::move(Value);
}

void TSocketConnection::SetHost(std::string Value) {
  if (!Value.empty()) FAddress.clear();
  FHost = std::move(Value);
}

bool TSocketConnection::Stale() const {
  // A missing transport, or one of another class, casts to null and counts as not stale.
  auto transport = std::dynamic_pointer_cast<TSocketTransport>(Transport());
  return transport && transport->IsOpen() && transport->Stale();
}

void TSocketConnection::CheckSettings() {
  if (SupportCallbacks() && !LoadWinSock2()) throw Exception(kTextNoWinSock2);
  if (FAddress.empty() && FHost.empty()) throw ESocketConnectionError(kTextNoAddress);
}

void TSocketConnection::ConfigureTransport(TSocketTransport& Transport) const {
  Transport.SetHost(FHost);
  Transport.SetAddress(FAddress);
  Transport.SetPort(FPort);
  Transport.SetInterceptClassId(FInterceptGUID);
  Transport.SetTls(FTls);
}

ITransportPtr TSocketConnection::CreateTransport() {
  CheckSettings();
  auto transport = std::make_shared<TSocketTransport>();
  ConfigureTransport(*transport);
  return transport;
}

void TSocketConnection::Connect() {
  const IObjectBrokerPtr& broker = ObjectBroker();
  if (!broker) {
    TStreamedConnection::Connect();
    return;
  }
  while (!Connected()) {
    // A computer already set is tried before the broker is asked.
    std::string computer = !FAddress.empty() ? FAddress : FHost;
    if (computer.empty()) {
      computer = !ServerGUID().empty() ? broker->GetComputerForGUID(GetServerCLSID())
                                       : broker->GetComputerForProgID(ServerName());
    }
    // A broker with no computer left would make this loop forever.
    if (computer.empty()) throw ESocketConnectionError(kTextNoAddress);
    try {
      int port = broker->GetPortForComputer(computer);
      // Zero or less means the broker gives no port, and FPort stays as it was.
      if (port > 0) FPort = port;
      if (LooksLikeAddress(computer))
        SetAddress(computer);
      else
        SetHost(computer);
      TStreamedConnection::Connect();
      broker->SetConnectStatus(computer, true);
    } catch (const Exception&) {
      broker->SetConnectStatus(computer, false);
      // Emptied so that the next round asks the broker again; otherwise the computer that just
      // failed would be tried forever.
      FAddress.clear();
      FHost.clear();
    }
  }
}

IDispatchPtr TSocketConnection::CreateRemoteObject(std::string_view ClassText) {
  Variant object = Interpreter().RequestCreateObject(ClassText);
  // A reply of another type and a null reference both end in the exception below, so callers never
  // get null.
  IDispatchPtr dispatch = object.VType() == VT_DISPATCH ? object.AsDispatch() : nullptr;
  if (!dispatch) throw Exception(Format(kTextNoObjectReference, {std::string(ClassText)}));
  return dispatch;
}

}  // namespace orvex
