/*
 * Runs the accept loop of the sync server and owns the threads behind it. Serve starts a builder
 * per catalogue, then accepts sockets, reaps finished clients and applies reloads on one thread;
 * StartClient gives a connection its own thread, to be served or refused. FLock guards the client
 * list, while a client thread reports its end through the atomic Done and Reap joins it. Reload
 * prepares the whole next set before it touches the running one. Stopping goes in a fixed order:
 * listening socket, clients, catalogues, builders.
 */
#include "server/server_host.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <system_error>

#include "base/exceptions.h"
#include "base/format.h"
#include "log/log.h"
#include "platform/signals.h"
#include "server/server_log.h"
#include "server/server_texts.h"

namespace orvex {

namespace {

// Refusals wait a moment for the client's request; this many at once at most.
constexpr int kMaxRefusing = 16;

using Clock = std::chrono::steady_clock;

// The TLS context is shared by every connection: it changes only with a
// restart.
bool SameTls(const TTlsServerOptions& A, const TTlsServerOptions& B) {
  return A.CertFile == B.CertFile && A.KeyFile == B.KeyFile && A.ClientCAFile == B.ClientCAFile &&
         A.ClientNames == B.ClientNames && A.AllowTls12 == B.AllowTls12;
}

}  // namespace

// FConfig is declared before FContext, so it is filled when MemoryBytes is read here; Config
// itself has been moved from by then. Registration comes last: a throw from the TLS files or the
// catalogues leaves nothing registered.
TServerHost::TServerHost(TServerConfig Config, TEvent& Stop)
    : FConfig(std::move(Config)),
      FStop(Stop),
      FContext(std::make_shared<TServerContext>(FConfig.MemoryBytes)) {
  FContext->Stop = &FStop;
  if (FConfig.UsesTls()) FContext->Tls = MakeTlsServerContext(FConfig.Tls);
  for (const auto& catalogue : FConfig.Catalogues)
    FContext->Catalogues.push_back(
        std::make_shared<TCatalogue>(catalogue, FConfig.StateDir, FConfig.CacheBytes));
  SeparateCatalogues(FContext->Catalogues);
  FRegistration = RegisterSyncServer(FContext);
}

// Also covers a host whose Serve never ran or threw. It sets the caller's own event, not a copy.
// After a normal Serve, FBuilders is already empty and the unlimited wait ends at once.
TServerHost::~TServerHost() {
  FStop.Set();
  FListen.Close();
  StopClients(0);
  for (const auto& catalogue : FContext->Catalogues) catalogue->Shutdown();
  JoinBuilders(-1);
}

// WaitMs is one budget for all builders together: with 5000, if the first takes 4000 ms, the
// second has 1000 ms left. A negative value joins them however long they take.
bool TServerHost::JoinBuilders(int WaitMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs < 0 ? 0 : WaitMs);
  bool all = true;
  for (auto& builder : FBuilders) {
    if (!builder.Thread.joinable()) continue;
    while (WaitMs >= 0 && !*builder.Done && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Done is tested again here, so a builder that ended while an earlier one used up the time is
    // still joined.
    if (WaitMs < 0 || *builder.Done) {
      builder.Thread.join();
    } else {
      // It holds its catalogue by a counted reference; the process ends
      // without waiting for it.
      builder.Thread.detach();
      all = false;
    }
  }
  // Each thread is joined or detached by now; destroying a joinable std::thread would terminate
  // the process.
  FBuilders.clear();
  return all;
}

void TServerHost::Open() { FListen.Open(FConfig.Bind, FConfig.Port); }

// Refused clients have no Connection here and evicted ones may still be winding down, so neither
// takes up a place in the limits.
bool TServerHost::Holds(const TClient& Client) {
  return !Client.Done && Client.Connection && !Client.Evicted;
}

int TServerHost::ClientCount() {
  std::lock_guard lock(FLock);
  return static_cast<int>(std::count_if(FClients.begin(), FClients.end(), Holds));
}

bool TServerHost::EvictSilent(const std::string& Address) {
  // FClients is in the order of acceptance: the first match is the oldest.
  for (auto& client : FClients) {
    if (!Holds(client) || (!Address.empty() && client.Address != Address)) continue;
    // When Evict returns false the search moves on to the next oldest. Evicted is set at once
    // because the thread may run on for a while, and would otherwise be counted and picked again.
    if (client.Connection->Evict()) {
      client.Evicted = true;
      return true;
    }
  }
  return false;
}

std::string TServerHost::MakeRoom(const std::string& Address) {
  int total = 0, fromAddress = 0;
  for (const auto& client : FClients)
    if (Holds(client)) {
      ++total;
      if (client.Address == Address) ++fromAddress;
    }
  // The count can exceed the limit after a reload has lowered it, so a test for equality would not
  // do.
  if (fromAddress >= FConfig.MaxPerAddress) {
    if (!EvictSilent(Address)) {
      FContext->Refusals.Log(Address, Format(kTextRefusedAddressBusy, {Address, fromAddress}));
      return Format(kTextTooManyFromAddress, {FConfig.MaxPerAddress});
    }
    // The evicted connection was counted in total. With MaxClients 10 and ten held, evicting one
    // from this address leaves 9, so the next test closes nobody else.
    --total;
  }
  if (total >= FConfig.MaxClients && !EvictSilent({})) {
    FContext->Refusals.Log(Address, Format(kTextRefusedBusy, {Address, total}));
    return Format(kTextTooManyClients, {FConfig.MaxClients});
  }
  return {};
}

// Splicing keeps each list node at its address, which matters because a running client thread
// writes Done through a reference to it. The joins come after FLock is released, so ClientCount
// need not wait for them.
void TServerHost::Reap(bool All) {
  std::list<TClient> finished;
  {
    std::lock_guard lock(FLock);
    for (auto it = FClients.begin(); it != FClients.end();) {
      auto next = std::next(it);
      if (All || it->Done) finished.splice(finished.end(), FClients, it);
      it = next;
    }
  }
  for (auto& client : finished) {
    if (client.Thread.joinable()) client.Thread.join();
    // An entry without a Connection is a refusal, and StartClient counted each of those, even the
    // ones closed unanswered.
    if (!client.Connection) --FRefusing;
  }
}

void TServerHost::StartClient(TServerSocket Socket, std::string Refusal) {
  std::string address = Socket.Peer().Text();
  std::lock_guard lock(FLock);
  // A ready Refusal skips MakeRoom, so an address outside the allow list evicts nobody.
  std::string refusal = Refusal.empty() ? MakeRoom(address) : std::move(Refusal);
  TClient& client = FClients.emplace_back();
  client.Address = address;
  const int idleMs = FConfig.IdleSeconds * 1000, handshakeMs = FConfig.HandshakeSeconds * 1000;
  if (!refusal.empty()) {
    // With 16 refusals under way the next raises the count to 17 and gets no reply. Its entry is
    // done at once, and Reap takes the count back down.
    if (FRefusing >= kMaxRefusing) {
      client.Done = true;
      ++FRefusing;
      return;  // the socket closes here; too many refusals to answer each
    }
    ++FRefusing;
    // Only the lambda keeps this connection. client.Connection stays empty, which is how Holds and
    // Reap tell a refusal from a served client.
    auto refused = std::make_shared<TServerConnection>(std::move(Socket), FContext, idleMs, handshakeMs);
    Spawn(client, [refused, refusal] { refused->Refuse(refusal); });
    return;
  }
  client.Connection = std::make_shared<TServerConnection>(std::move(Socket), FContext, idleMs, handshakeMs);
  auto connection = client.Connection;
  Spawn(client, [connection] { connection->Run(); });
}

// The thread refers to Client itself, so the entry must outlive it: Reap joins before the node is
// destroyed. Done is set after Serve returns, leaving almost nothing to wait for in that join.
void TServerHost::Spawn(TClient& Client, std::function<void()> Serve) {
  try {
    Client.Thread = std::thread([Serve = std::move(Serve), &Client] {
      Serve();
      Client.Done = true;
    });
  } catch (const std::system_error& e) {
    // Out of threads (the machine's limit): this connection closes when it
    // is reaped, the server and the others go on.
    LogFmt(kTextNoThread, {Client.Address, std::string(e.what())}, kLogError);
    Client.Done = true;
  }
}

// Polls every 20 ms until no client is left or the time is over. With 0, the first round already
// cuts off those still running.
void TServerHost::StopClients(int GraceMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(GraceMs);
  for (;;) {
    Reap(false);
    {
      std::lock_guard lock(FLock);
      if (FClients.empty()) break;
      if (Clock::now() >= deadline) {
        for (auto& client : FClients)
          if (!client.Done && client.Connection) {
            LogFmt(kTextCutOff, {client.Connection->PeerText()});
            client.Connection->Abort();
          }
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Waits without a limit for the threads that remain, including refusals, which were not aborted
  // because their entries hold no Connection.
  Reap(true);
}

// The thread captures nothing of the host itself: it has the catalogue, a copy of the interval,
// the caller's event and a shared flag. JoinBuilders can therefore detach it and let the host go.
void TServerHost::StartBuilder(const TCataloguePtr& Catalogue) {
  int rescan = FConfig.RescanSeconds;
  TEvent* stop = &FStop;
  auto done = std::make_shared<std::atomic<bool>>(false);
  FBuilders.push_back({std::thread([Catalogue, rescan, stop, done] {
                         Catalogue->RunBuilder(rescan, stop);
                         *done = true;
                       }),
                       done});
}

TCataloguePtr TServerHost::Unchanged(const TCatalogueConfig& Config, const std::string& StateDir) const {
  if (StateDir != FConfig.StateDir) return {};
  for (const auto& old : FConfig.Catalogues) {
    if (old.Name != Config.Name || old.Dir != Config.Dir || old.Settings.Text() != Config.Settings.Text())
      continue;
    for (const auto& catalogue : FContext->Catalogues)
      if (catalogue->Name() == Config.Name) return catalogue;
  }
  return {};
}

bool TServerHost::Reload() {
  TServerConfig next;
  std::vector<TCataloguePtr> catalogues, kept;
  try {
    next = LoadServerConfig(FConfig.FileName);
    for (const auto& config : next.Catalogues) {
      TCataloguePtr catalogue = Unchanged(config, next.StateDir);
      if (catalogue)
        kept.push_back(catalogue);
      else
        catalogue = std::make_shared<TCatalogue>(config, next.StateDir, FConfig.CacheBytes);
      catalogues.push_back(catalogue);
    }
    // A kept catalogue cannot learn to leave out the lists of a new one in
    // its tree while its builder runs: such a one is made anew too.
    for (bool again = true; again;) {
      // A catalogue made anew here may store its lists inside another kept one's tree, so the
      // search starts over after each replacement. It ends because kept shrinks by one every time.
      again = false;
      for (std::size_t i = 0; i < catalogues.size() && !again; ++i) {
        auto k = std::find(kept.begin(), kept.end(), catalogues[i]);
        if (k == kept.end()) continue;
        // The closing slash keeps /srv/ab/x.md5 from counting as inside /srv/a, while /srv/a/x.md5
        // matches.
        std::string root = catalogues[i]->Dir() + "/";
        for (const auto& other : catalogues) {
          if (other == catalogues[i] || std::find(kept.begin(), kept.end(), other) != kept.end()) continue;
          for (const std::string& name : other->StoreNames()) again = again || name.rfind(root, 0) == 0;
        }
        if (again) {
          kept.erase(k);
          catalogues[i] = std::make_shared<TCatalogue>(next.Catalogues[i], next.StateDir, FConfig.CacheBytes);
        }
      }
    }
    SeparateCatalogues(catalogues, kept);
  } catch (const std::exception& e) {
    // Done before the message is logged, so the error lands in the reopened files.
    ConfigureServerLog(FConfig);
    LogFmt(kTextReloadFailed, {std::string(e.what())}, kLogError);
    return false;
  }

  // Taken: nothing below can fail.
  auto isKept = [&](const TCataloguePtr& Catalogue) {
    return std::find(kept.begin(), kept.end(), Catalogue) != kept.end();
  };
  auto named = [](const std::vector<TCataloguePtr>& Set, const std::string& Name) {
    return std::any_of(Set.begin(), Set.end(), [&](const TCataloguePtr& c) { return c->Name() == Name; });
  };
  std::vector<TCataloguePtr> old = FContext->Catalogues;
  int added = 0, changed = 0, removed = 0;
  // For example, from a and b to a with another dir and c: a is changed, c is added, b is removed.
  for (const auto& catalogue : catalogues)
    if (!isKept(catalogue)) ++(named(old, catalogue->Name()) ? changed : added);
  for (const auto& catalogue : old)
    if (!named(catalogues, catalogue->Name())) ++removed;
  {
    std::lock_guard lock(FContext->CataloguesLock);
    FContext->Catalogues = catalogues;
  }
  // A client that holds a catalogue dropped here keeps its last lists until
  // it disconnects; its builder stops.
  for (const auto& catalogue : old)
    if (!isKept(catalogue)) catalogue->Shutdown();
  // Compared before next takes over the running values below. FConfig thus keeps describing what
  // is in force, and a later reload repeats the notice while the file still differs.
  if (next.Bind != FConfig.Bind || next.Port != FConfig.Port || next.MemoryBytes != FConfig.MemoryBytes ||
      next.CacheBytes != FConfig.CacheBytes || !SameTls(next.Tls, FConfig.Tls))
    LogMsg(kTextRestartNeeded);
  next.Bind = FConfig.Bind;
  next.Port = FConfig.Port;
  next.MemoryBytes = FConfig.MemoryBytes;
  next.CacheBytes = FConfig.CacheBytes;
  next.Tls = FConfig.Tls;
  FConfig = std::move(next);
  ConfigureServerLog(FConfig);
  // Must follow the replacement of FConfig, from which StartBuilder reads RescanSeconds. Kept
  // catalogues already have their builder.
  for (const auto& catalogue : catalogues)
    if (!isKept(catalogue)) StartBuilder(catalogue);
  LogFmt(kTextReloaded, {FConfig.FileName, static_cast<int>(catalogues.size()), added, changed, removed});
  return true;
}

bool TServerHost::Serve(int GraceMs) {
  for (const auto& catalogue : FContext->Catalogues) StartBuilder(catalogue);
  LogFmt(kTextListening, {FConfig.Bind.empty() ? std::string("*") : FConfig.Bind, Port(),
                          static_cast<int>(FContext->Catalogues.size()), FConfig.MaxClients});
  if (FContext->Tls) {
    std::string clients = FConfig.Tls.ClientCAFile.empty()
                              ? std::string()
                              : Format(kTextTlsClientCA, {FConfig.Tls.ClientCAFile});
    LogFmt(kTextTlsOn, {FConfig.Tls.CertFile, clients});
  }
  while (!FStop.IsSet()) {
    TServerSocket socket;
    try {
      socket = FListen.Accept(1000, &FStop);
    } catch (const Exception& e) {
      // Out of descriptors and the like: wait a little, the clients will go.
      LogFmt(kTextAcceptFailed, {e.Message()}, kLogError);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Comes before StartClient, so refusals that have ended no longer count towards kMaxRefusing.
    Reap(false);
    FContext->Refusals.Flush();
    // A socket accepted in this same round is already judged by the reloaded allow list and
    // limits.
    if (TakeReloadRequest()) Reload();
    if (!socket.IsOpen()) continue;
    if (!FConfig.Allow.Allows(socket.Peer())) {
      // The client learns why, rather than seeing a bare reset.
      std::string peer = socket.Peer().Text();
      FContext->Refusals.Log(peer, Format(kTextNotAllowed, {peer}));
      StartClient(std::move(socket), Format(kTextAddressNotAllowed, {peer}));
      continue;
    }
    StartClient(std::move(socket));
  }
  FListen.Close();
  LogFmt(kTextHostStopping, {ClientCount()});
  StopClients(GraceMs);
  // The counts of refusals not written yet, whether or not their second is over.
  FContext->Refusals.Flush(TRefusalLog::TClock::now() + std::chrono::seconds(1));
  for (const auto& catalogue : FContext->Catalogues) catalogue->Shutdown();
  // The grace time starts afresh here: with 5000 ms, clients and then builders can each use up
  // five seconds.
  bool joined = JoinBuilders(GraceMs);
  LogMsg(kTextStopped);
  return joined;
}

}  // namespace orvex
