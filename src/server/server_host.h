#pragma once
// TServerHost: the sync server program's core. It publishes the catalogues
// of a configuration, keeps their lists up to date on one builder thread per
// catalogue, listens for clients, checks each against the allow list, and
// serves each accepted connection on a thread of its own, at most
// "maxclients" at a time (a client with parallel connections takes a place for
// each) and at most "maxperaddress" from one address. At either limit
// the oldest connection (overall, or from that address) that has not sent a
// complete request yet is closed to make room; only when every held
// connection is working does the new one get an error reply naming the limit.
//
// Reloading (SIGHUP): the configuration file is read again and applied
// between two accepts, without a restart (Reload).
//
// Stopping (the stop event, set by SIGTERM or SIGINT): the listening socket
// closes at once, idle connections end, requests being served get a grace
// period to finish, then every connection is cut and every thread joined.
//
// Threads: construct, Open and Serve on one thread; Serve blocks until the
// stop event is set.

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "com/class_registry.h"
#include "platform/listen_socket.h"
#include "server/server_config.h"
#include "server/server_connection.h"
#include "server/sync_server.h"

namespace orvex {

class TServerHost {
 public:
  // Makes the catalogues (nothing is scanned yet), loads the TLS files when
  // configured, and registers the sync server class for this host's
  // lifetime. Throws Exception when two catalogues would store their lists
  // in one file (SeparateCatalogues), ESocketConnectionError when a TLS file
  // cannot be used (a private key others may read, among others).
  TServerHost(TServerConfig Config, TEvent& Stop);
  ~TServerHost();
  TServerHost(const TServerHost&) = delete;
  TServerHost& operator=(const TServerHost&) = delete;

  // Binds the configured address and port; throws EOSError (for port 211
  // without the right to bind it: EACCES).
  void Open();
  // The port actually bound (the configured one, or the one picked for 0).
  int Port() const { return FListen.LocalPort(); }

  // Starts the builders, then accepts and serves until the stop event is
  // set; returns when everything has stopped. GraceMs bounds the wait for
  // running requests, and again the wait for the builders (a walk of a big
  // tree cannot be cut short). Returns false when a builder was still
  // running then: the caller must end the process without running the
  // destructors of static objects (std::_Exit).
  bool Serve(int GraceMs = 5000);

  // Reads the configuration file again and applies it: catalogues added,
  // removed or changed (a changed one is made anew; an unchanged one keeps
  // its lists and its builder), the limits, the allow list and the time-outs
  // for the connections that come next, and the log (its files opened
  // anew). The address, port and memory stay until a restart. A
  // configuration that cannot be used is logged with its error, the old one
  // stays in force, and the log files are still reopened. Returns whether
  // the new one was taken. On Serve's thread only: Serve calls it between
  // two accepts when TakeReloadRequest() says so (SIGHUP).
  bool Reload();

  const std::shared_ptr<TServerContext>& Context() const { return FContext; }
  // The number of clients being served now.
  int ClientCount();

 private:
  struct TClient {
    std::shared_ptr<TServerConnection> Connection;
    std::string Address;   // the peer's, for the per-address limit
    bool Evicted = false;  // under FLock
    std::thread Thread;
    std::atomic<bool> Done{false};
  };
  // A connection being served and not evicted; under FLock.
  static bool Holds(const TClient& Client);
  // Closes the oldest held connection that has sent no complete request, from
  // Address or (empty) from anyone; false when there is none. Under FLock.
  bool EvictSilent(const std::string& Address);
  // Makes room for a new connection from Address; "" when there is room,
  // otherwise the reply for the refused client. Under FLock.
  std::string MakeRoom(const std::string& Address);
  void Reap(bool All);
  // Serves Socket, or sends it Refusal (or the reply of MakeRoom) and closes.
  void StartClient(TServerSocket Socket, std::string Refusal = {});
  // Runs Serve on Client's own thread; Client is done at once when no
  // thread can be started.
  static void Spawn(TClient& Client, std::function<void()> Serve);
  void StartBuilder(const TCataloguePtr& Catalogue);
  // The catalogue of the running set that Config describes unchanged; empty
  // when there is none.
  TCataloguePtr Unchanged(const TCatalogueConfig& Config, const std::string& StateDir) const;
  void StopClients(int GraceMs);

  TServerConfig FConfig;
  TEvent& FStop;
  std::shared_ptr<TServerContext> FContext;
  std::unique_ptr<TScopedClassRegistration> FRegistration;
  TListenSocket FListen;
  struct TBuilder {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  // Joins the builders that end within WaitMs; detaches the others.
  bool JoinBuilders(int WaitMs);
  std::vector<TBuilder> FBuilders;
  std::mutex FLock;
  std::list<TClient> FClients;
  int FRefusing = 0;
};

}  // namespace orvex
