#include "server/server_host.h"

#include <algorithm>
#include <chrono>

#include "log/log.h"
#include "util/exceptions.h"
#include "util/format.h"

namespace orvex {

namespace {

const char kTextListening[] = "orvex-server слушает %s, порт %d; каталогов: %d, клиентов не более %d";
const char kTextNotAllowed[] = "%s: отказано в подключении: адреса нет в списке allow";
const char kTextTooManyClients[] =
    "Сервер занят: обслуживается наибольшее число клиентов (%d), повторите позже";
const char kTextRefusedBusy[] = "%s: отказано в подключении: уже %d клиентов";
const char kTextTooManyFromAddress[] =
    "Сервер занят: с вашего адреса обслуживается наибольшее число подключений (%d), повторите позже";
const char kTextRefusedAddressBusy[] = "%s: отказано в подключении: с этого адреса уже %d подключений";
const char kTextAcceptFailed[] = "Ошибка приема подключения: %s";
const char kTextStopping[] = "orvex-server останавливается: клиентов %d";
const char kTextStopped[] = "orvex-server остановлен";
const char kTextCutOff[] = "%s: соединение прервано при остановке сервера";
const char kTextTlsOn[] = "orvex-server принимает только TLS: сертификат \"%s\"%s";
const char kTextTlsClientCA[] = ", сертификаты клиентов от \"%s\"";

// Refusals wait a moment for the client's request; this many at once at most.
constexpr int kMaxRefusing = 16;

using Clock = std::chrono::steady_clock;

}  // namespace

TServerHost::TServerHost(TServerConfig Config, TStopEvent& Stop)
    : FConfig(std::move(Config)),
      FStop(Stop),
      FContext(std::make_shared<TServerContext>(FConfig.MemoryBytes)) {
  FContext->Stop = &FStop;
  if (FConfig.UsesTls()) FContext->Tls = MakeTlsServerContext(FConfig.Tls);
  for (const auto& catalogue : FConfig.Catalogues)
    FContext->Catalogues.push_back(std::make_shared<TCatalogue>(catalogue, FConfig.StateDir));
  SeparateCatalogues(FContext->Catalogues);
  FRegistration = RegisterSyncServer(FContext);
}

TServerHost::~TServerHost() {
  FStop.Set();
  FListen.Close();
  StopClients(0);
  for (const auto& catalogue : FContext->Catalogues) catalogue->Shutdown();
  JoinBuilders(-1);
}

bool TServerHost::JoinBuilders(int WaitMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs < 0 ? 0 : WaitMs);
  bool all = true;
  for (auto& builder : FBuilders) {
    if (!builder.Thread.joinable()) continue;
    while (WaitMs >= 0 && !*builder.Done && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (WaitMs < 0 || *builder.Done) {
      builder.Thread.join();
    } else {
      // It holds its catalogue by a counted reference; the process ends
      // without waiting for it.
      builder.Thread.detach();
      all = false;
    }
  }
  FBuilders.clear();
  return all;
}

void TServerHost::Open() { FListen.Open(FConfig.Bind, FConfig.Port); }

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
  if (fromAddress >= FConfig.MaxPerAddress) {
    if (!EvictSilent(Address)) {
      FContext->Refusals.Log(Address, Format(kTextRefusedAddressBusy, {Address, fromAddress}));
      return Format(kTextTooManyFromAddress, {FConfig.MaxPerAddress});
    }
    --total;
  }
  if (total >= FConfig.MaxClients && !EvictSilent({})) {
    FContext->Refusals.Log(Address, Format(kTextRefusedBusy, {Address, total}));
    return Format(kTextTooManyClients, {FConfig.MaxClients});
  }
  return {};
}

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
    if (!client.Connection) --FRefusing;
  }
}

void TServerHost::StartClient(TServerSocket Socket) {
  std::string address = Socket.Peer().Text();
  std::lock_guard lock(FLock);
  std::string refusal = MakeRoom(address);
  TClient& client = FClients.emplace_back();
  client.Address = address;
  const int idleMs = FConfig.IdleSeconds * 1000, handshakeMs = FConfig.HandshakeSeconds * 1000;
  if (!refusal.empty()) {
    if (FRefusing >= kMaxRefusing) {
      client.Done = true;
      ++FRefusing;
      return;  // the socket closes here; too many refusals to answer each
    }
    ++FRefusing;
    auto refused = std::make_shared<TServerConnection>(std::move(Socket), FContext, idleMs, handshakeMs);
    client.Thread = std::thread([refused, refusal, &client] {
      refused->Refuse(refusal);
      client.Done = true;
    });
    return;
  }
  client.Connection = std::make_shared<TServerConnection>(std::move(Socket), FContext, idleMs, handshakeMs);
  auto connection = client.Connection;
  client.Thread = std::thread([connection, &client] {
    connection->Run();
    client.Done = true;
  });
}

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
  Reap(true);
}

bool TServerHost::Serve(int GraceMs) {
  for (const auto& catalogue : FContext->Catalogues) {
    int rescan = FConfig.RescanSeconds;
    TStopEvent* stop = &FStop;
    auto done = std::make_shared<std::atomic<bool>>(false);
    FBuilders.push_back({std::thread([catalogue, rescan, stop, done] {
                           catalogue->RunBuilder(rescan, stop);
                           *done = true;
                         }),
                         done});
  }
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
    Reap(false);
    FContext->Refusals.Flush();
    if (!socket.IsOpen()) continue;
    if (!FConfig.Allow.Allows(socket.Peer())) {
      FContext->Refusals.Log(socket.Peer().Text(), Format(kTextNotAllowed, {socket.Peer().Text()}));
      socket.Close();
      continue;
    }
    StartClient(std::move(socket));
  }
  FListen.Close();
  LogFmt(kTextStopping, {ClientCount()});
  StopClients(GraceMs);
  // The counts of refusals not written yet, whether or not their second is over.
  FContext->Refusals.Flush(TRefusalLog::TClock::now() + std::chrono::seconds(1));
  for (const auto& catalogue : FContext->Catalogues) catalogue->Shutdown();
  bool joined = JoinBuilders(GraceMs);
  LogMsg(kTextStopped);
  return joined;
}

}  // namespace orvex
