#pragma once
// TSocketConnection: the connection component over TCP. It adds the socket
// settings (address or host, port, packet intercept), their check, the
// transport it makes for each opening, connecting through a broker, and
// CreateRemoteObject, with which the sync client makes the server's sync
// object. Threads as TStreamedConnection.

#include <string>
#include <string_view>

#include "com/dispatch.h"
#include "net/socket_transport.h"
#include "net/streamed_connection.h"

namespace orvex {

// The port of a sync server.
inline constexpr int kDefaultServerPort = 211;

class TSocketConnection : public TStreamedConnection {
 public:
  TSocketConnection() = default;
  ~TSocketConnection() override;

  // A dotted address; setting a non-empty one empties Host.
  const std::string& Address() const { return FAddress; }
  void SetAddress(std::string Value);
  // A host name (or any address text, resolved whole); setting a non-empty
  // one empties Address.
  const std::string& Host() const { return FHost; }
  void SetHost(std::string Value);
  int Port() const { return FPort; }
  void SetPort(int Value) { FPort = Value; }
  // Class id text of the packet intercept; empty for none.
  const std::string& InterceptGUID() const { return FInterceptGUID; }
  void SetInterceptGUID(std::string Value) { FInterceptGUID = std::move(Value); }
  // TLS for every transport made from now on; empty: plain TCP.
  const TTlsContextPtr& Tls() const { return FTls; }
  void SetTls(TTlsContextPtr Value) { FTls = std::move(Value); }

  // Makes an object of ClassText (a braced class id or a program
  // identifier) at the peer and returns its proxy. Needs an open transport.
  // Throws the peer's text (EPeerError) when it refuses, and Exception when
  // the reply holds no object reference.
  IDispatchPtr CreateRemoteObject(std::string_view ClassText);

  // Direct mode: true when the open connection is of no further use (the
  // peer closed it, or bytes wait that nobody asked for); false when it is
  // closed or in thread mode.
  bool Stale() const;

  // Throws ESocketConnectionError (kTextNoAddress) when neither Address nor
  // Host is set.
  void CheckSettings();

 protected:
  // CheckSettings, then a TSocketTransport with this connection's settings.
  ITransportPtr CreateTransport() override;
  // Without a broker: open the transport (and make the server object when a
  // class is configured). With one: ask it where to go until a connection
  // is made or it names no computer.
  void Connect() override;
  // Gives Transport this connection's address, host, port, intercept and TLS.
  void ConfigureTransport(TSocketTransport& Transport) const;

 private:
  std::string FAddress;
  std::string FHost;
  int FPort = kDefaultServerPort;
  std::string FInterceptGUID;
  TTlsContextPtr FTls;
};

}  // namespace orvex
