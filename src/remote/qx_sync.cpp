#include "remote/qx_sync.h"

#include "base/format.h"
#include "com/hresult.h"
#include "log/log.h"
#include "remote/remote_texts.h"
#include "remote/sync_serv_disp.h"
#include "sync/wire_extensions.h"

namespace orvex {

namespace {

std::unique_ptr<TSocketConnection> ConnectTo(const std::string& ServerAddress, const TTlsContextPtr& Tls) {
  auto connection = std::make_unique<TSocketConnection>();
  connection->SetHost(ServerAddress);
  connection->SetTls(Tls);
  connection->SetInterceptGUID(GUIDToString(SyncInterceptClassId));
  connection->SetSupportCallbacks(false);
  // No server class is configured: connecting only opens the transport.
  connection->SetConnected(true);
  return connection;
}

}  // namespace

TQXSync::TQXSync(const std::string& ServerAddress, const TTlsContextPtr& Tls)
    : TQXSync(ConnectTo(ServerAddress, Tls)) {}

TQXSync::TQXSync(std::unique_ptr<TSocketConnection> Connection) : FConnection(std::move(Connection)) {
  FServer = FConnection->CreateRemoteObject(GUIDToString(SyncServerClassId));
  LogFmt(
      FConnection->Tls() ? kTextConnectingTls : kTextConnecting,
      {FConnection->Address().empty() ? FConnection->Host() : FConnection->Address(), FConnection->Port()});
}

TQXSync::~TQXSync() {
  try {
    FServer.reset();  // the proxy's last reference sends the free-object request
  } catch (...) {
  }
  try {
    FConnection.reset();
  } catch (...) {
  }
}

bool TQXSync::Usable() const {
  return FClosedBy.empty() && FConnection && FConnection->Connected() && !FConnection->Stale();
}

bool TQXSync::Implements(const TGUID& IID) const {
  return IID == IID_ISyncSource || TSafeCallInterfacedObject::Implements(IID);
}

Variant TQXSync::Call(TDispID DispID, std::vector<Variant> Args, bool WantResult) {
  {
    std::lock_guard lock(FLock);
    if (!FClosedBy.empty()) throw ESocketConnectionError(Format(kTextClientClosed, {FClosedBy}));
    ++FInFlight;
  }
  std::exception_ptr failure;
  std::string closedBy;
  try {
    Variant result = DispCall(FServer, DispID, DISPATCH_METHOD, std::move(Args), WantResult);
    std::lock_guard lock(FLock);
    --FInFlight;
    CloseWhenIdle();
    return result;
  } catch (const EOleSysError&) {
    failure = std::current_exception();  // the server's status in a complete reply
  } catch (const EPeerError&) {
    failure = std::current_exception();  // the server's error reply
  } catch (const Exception& e) {
    closedBy = e.Message();
    failure = std::current_exception();
  } catch (const std::exception& e) {
    closedBy = e.what();
    failure = std::current_exception();
  }
  std::lock_guard lock(FLock);
  --FInFlight;
  // Whatever the failed call still has on its way must not be read as the
  // answer to the next request.
  if (!closedBy.empty() && FClosedBy.empty()) {
    FClosedBy = closedBy;
    LogFmt(kTextConnectionClosed, {FClosedBy});
  }
  CloseWhenIdle();
  std::rethrow_exception(failure);
}

void TQXSync::CloseWhenIdle() {
  if (FClosedBy.empty() || FInFlight > 0 || FClosed) return;
  FClosed = true;
  try {
    FConnection->SetConnected(false);
  } catch (...) {
  }
}

HRESULT TQXSync::ExchangeSettings(const std::string& Settings, std::string& Result) {
  Result.clear();
  return SafeCall([&] {
    Result = Call(DISPID_ExchangeSettings, {Variant(Settings)}, true).AsString();
    TStringList answer;
    answer.SetText(Result);
    // Only a server that says so is sent a request before the last reply.
    if (TakeExtensions(answer).Pipeline) FConnection->SetPipelined(true);
  });
}

HRESULT TQXSync::GetData(const std::string& Name, Variant& Result) {
  Result.Clear();
  return SafeCall([&] { Result = Call(DISPID_GetData, {Variant(Name)}, true); });
}

HRESULT TQXSync::PutData(const std::string& Name, const Variant& Data) {
  // Standard order: the data (last argument) travels as argument 0.
  return SafeCall([&] { Call(DISPID_PutData, {Data, Variant(Name)}, false); });
}

HRESULT TQXSync::QueryData(const std::string& Name, Variant& Result) {
  Result.Clear();
  return SafeCall([&] { Result = Call(DISPID_QueryData, {Variant(Name)}, true); });
}

}  // namespace orvex
