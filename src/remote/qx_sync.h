#pragma once
// TQXSync: the server client behind ISyncSource. It owns a socket connection
// to the sync server (direct mode: every call runs on the caller's thread),
// creates the server's sync object there and forwards each ISyncSource
// operation to it as an invoke by dispatch id.
//
// A client exists only connected: construction either ends with an open
// connection and a live remote object, or throws and leaves nothing behind.
// Replies carry no request number, so after a call that failed without a
// complete reply (a time-out, a broken or unexpected block, a lost
// connection) a late reply could be read as the answer to the next request.
// Such a failure therefore closes the connection, and every later call fails
// with kTextClientClosed until a new client is built. A failure the server
// reports in a complete reply (an error reply, a dispatch exception) leaves
// the connection in use. One thread at a time, unless the server announced
// in its settings answer that it answers pipelined requests in order: from
// then on several threads may call at once (each call waits for its own
// reply), and after a failure without a complete reply the connection
// closes once the last call under way has ended.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "net/socket_connection.h"
#include "remote/remote_texts.h"
#include "remote/safe_call_object.h"
#include "sync/sync_source.h"

namespace orvex {

class TQXSync : public TSafeCallInterfacedObject, public ISyncSource {
 public:
  // Connects to ServerAddress (a host name or address, taken whole: no port
  // part) on port 211, through TLS when Tls is given (the certificate must
  // name ServerAddress), and continues as the constructor below. Throws the
  // connection's failure (no address, name resolution, connect, handshake).
  explicit TQXSync(const std::string& ServerAddress, const TTlsContextPtr& Tls = nullptr);
  // Takes over Connection (already connected; freed with this object, also
  // when this constructor throws) and creates the sync server object there.
  // Throws the server's text when it refuses.
  explicit TQXSync(std::unique_ptr<TSocketConnection> Connection);
  // Releases the remote object (one free-object request, no answer awaited),
  // then closes the connection. Never throws.
  ~TQXSync() override;

  HRESULT ExchangeSettings(const std::string& Settings, std::string& Result) override;
  HRESULT GetData(const std::string& Name, Variant& Result) override;
  HRESULT PutData(const std::string& Name, const Variant& Data) override;
  HRESULT QueryData(const std::string& Name, Variant& Result) override;

  // False once a failed call has closed the connection, or when the server
  // has closed it meanwhile (an idle connection it gave up): a front end
  // then builds a new client instead of failing the next run.
  bool Usable() const;
  TSocketConnection& Connection() { return *FConnection; }

 protected:
  bool Implements(const TGUID& IID) const override;

 private:
  // Invokes member DispID with Args (standard order: the last argument
  // first); closes the connection when the call fails without a complete
  // reply.
  Variant Call(TDispID DispID, std::vector<Variant> Args, bool WantResult);

  // Closes the connection after a failure once no call is under way;
  // under FLock.
  void CloseWhenIdle();

  std::unique_ptr<TSocketConnection> FConnection;
  IDispatchPtr FServer;
  std::mutex FLock;  // FClosedBy, FInFlight
  std::string FClosedBy;
  int FInFlight = 0;
  bool FClosed = false;
};

}  // namespace orvex
