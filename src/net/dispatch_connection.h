#pragma once
// TDispatchConnection: the base of the connection components. It holds the
// connected state (read through GetConnected), the class of the server object
// to create on connecting (a class id text or a program identifier), the
// application-server object made there, and an optional broker that picks
// the computer and port to connect to. Subclasses supply Connect and
// Disconnect. One thread; not copyable.

#include <memory>
#include <string>

#include "com/guid.h"
#include "com/variant.h"

namespace orvex {

// Chooses where a connection goes. Each operation may throw Exception.
class IObjectBroker {
 public:
  virtual ~IObjectBroker() = default;
  // The computer (host name or dotted address) that serves the class or
  // program identifier; empty when the broker knows none.
  virtual std::string GetComputerForGUID(const TGUID& ClassID) = 0;
  virtual std::string GetComputerForProgID(const std::string& ProgID) = 0;
  // The port to use on Computer; 0 or less keeps the connection's port.
  virtual int GetPortForComputer(const std::string& Computer) = 0;
  // What came of connecting to Computer.
  virtual void SetConnectStatus(const std::string& Computer, bool Success) = 0;
};

using IObjectBrokerPtr = std::shared_ptr<IObjectBroker>;

class TDispatchConnection {
 public:
  TDispatchConnection() = default;
  // A subclass disconnects in its own destructor.
  virtual ~TDispatchConnection() = default;
  TDispatchConnection(const TDispatchConnection&) = delete;
  TDispatchConnection& operator=(const TDispatchConnection&) = delete;

  bool Connected() { return GetConnected(); }
  // True runs Connect, false Disconnect; nothing when Connected already
  // reads Value. Failures of either propagate.
  void SetConnected(bool Value);

  // The server class as a class id in braced text form; empty for none.
  const std::string& ServerGUID() const { return FServerGUID; }
  void SetServerGUID(std::string Value) { FServerGUID = std::move(Value); }
  // The parsed ServerGUID; the null id when it is empty or not a class id.
  TGUID GetServerCLSID() const;
  // The server class as a program identifier (used when ServerGUID is empty).
  const std::string& ServerName() const { return FServerName; }
  void SetServerName(std::string Value) { FServerName = std::move(Value); }

  // The object made at the peer on connecting (empty when no server class is
  // configured or not connected).
  const Variant& AppServer() const { return FAppServer; }

  const IObjectBrokerPtr& ObjectBroker() const { return FObjectBroker; }
  void SetObjectBroker(IObjectBrokerPtr Value) { FObjectBroker = std::move(Value); }

 protected:
  // Base: an application-server object exists.
  virtual bool GetConnected() { return !FAppServer.IsEmpty(); }
  virtual void Connect() = 0;
  // Base: DoDisconnect.
  virtual void Disconnect() { DoDisconnect(); }
  // Drops the application-server object.
  void DoDisconnect() { FAppServer.Clear(); }
  void SetAppServer(Variant Value) { FAppServer = std::move(Value); }

 private:
  std::string FServerGUID;
  std::string FServerName;
  Variant FAppServer;
  IObjectBrokerPtr FObjectBroker;
};

}  // namespace orvex
