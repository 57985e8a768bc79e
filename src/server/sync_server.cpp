#include "server/sync_server.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/format.h"
#include "com/byte_array.h"
#include "log/log.h"
#include "platform/directory_enum.h"
#include "platform/file_system.h"
#include "server/server_texts.h"
#include "util/log_text.h"
#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

const TGUID kSyncServerClassId = StringToGUID("{45A879B4-80B3-469B-9E07-FF1C56FF9803}");

namespace {

// Clients call by these numbers, so they must not be renumbered.
constexpr TDispID kDispExchangeSettings = 1;
constexpr TDispID kDispGetData = 2;
constexpr TDispID kDispPutData = 3;
constexpr TDispID kDispQueryData = 4;

// The most files of one batch reply: each is held open until the reply is
// made.
constexpr std::size_t kBatchReplyFiles = 256;

struct TMember {
  const char* Name;
  TDispID Id;
  std::size_t ArgCount;
};
// PutData and QueryData are listed although Invoke refuses them: the caller then gets a readable
// "not supported" text instead of DISP_E_MEMBERNOTFOUND.
const TMember kMembers[] = {{"ExchangeSettings", kDispExchangeSettings, 1},
                            {"GetData", kDispGetData, 1},
                            {"PutData", kDispPutData, 2},
                            {"QueryData", kDispQueryData, 1}};

std::string PeerName() {
  TRequestContext* context = TRequestContext::Current();
  return context && !context->Peer.empty() ? context->Peer : std::string(kTextSomeClient);
}

}  // namespace

// Returns the thread's own slot by reference, so the connection thread sets it by assignment. The
// slot owns nothing and must be cleared before the context it points to is destroyed.
TRequestContext*& TRequestContext::Current() {
  thread_local TRequestContext* current = nullptr;
  return current;
}

TCataloguePtr TServerContext::Find(std::string_view Name) const {
  std::string name = Trim(Name);
  // The pointer is copied out while the lock is held, since a reload may replace the vector right
  // afterwards.
  std::lock_guard lock(CataloguesLock);
  for (const auto& catalogue : Catalogues)
    if (SameTextLocale(catalogue->Name(), name)) return catalogue;
  return {};
}

TSyncServer::TSyncServer(std::shared_ptr<TServerContext> Context) : FContext(std::move(Context)) {}

HRESULT TSyncServer::GetIDsOfNames(const TGUID&, const std::vector<std::string>& Names, std::uint32_t,
                                   std::vector<TDispID>& DispIDs) {
  // Each slot starts as unknown, so the result has full length even on failure: {"GetData",
  // "Name"} gives 2 and DISPID_UNKNOWN, with DISP_E_UNKNOWNNAME returned.
  DispIDs.assign(Names.size(), DISPID_UNKNOWN);
  HRESULT result = S_OK;
  for (std::size_t i = 0; i < Names.size(); ++i) {
    bool found = false;
    // Only the member name can be known; parameter names are not.
    if (i == 0)
      for (const TMember& member : kMembers)
        if (SameText(Names[i], member.Name)) {
          DispIDs[i] = member.Id;
          found = true;
        }
    if (!found) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

HRESULT TSyncServer::Invoke(TDispID DispID, const TGUID&, std::uint32_t, std::uint16_t Flags,
                            TDispParams& Params, Variant* VarResult, TExcepInfo* ExcepInfo,
                            [[maybe_unused]] unsigned* ArgErr) {
  const TMember* member = nullptr;
  for (const TMember& m : kMembers)
    if (m.Id == DispID) member = &m;
  if (!member || !(Flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  if (!Params.NamedArgs.empty()) return DISP_E_NONAMEDARGS;
  try {
    if (Params.Args.size() != member->ArgCount)
      throw Exception(Format(kTextBadArgCount, {DispID, static_cast<int>(member->ArgCount),
                                                static_cast<int>(Params.Args.size())}));
    // Arguments come last first: the name is always the last of them.
    std::string text = Params.Args.back().Deref().AsString();
    Variant result;
    switch (DispID) {
      case kDispExchangeSettings:
        result = Variant(ExchangeSettings(text));
        break;
      case kDispGetData:
        result = GetData(text);
        break;
      case kDispQueryData:
        result = QueryData(text);
        break;
      default:
        throw Exception(Format(kTextNotSupported, {member->Name, DispID}));
    }
    if (VarResult) *VarResult = std::move(result);
    return S_OK;
  } catch (const Exception& e) {
    if (!ExcepInfo) return E_FAIL;
    *ExcepInfo = TExcepInfo{};
    ExcepInfo->Source = "orvex-server";
    ExcepInfo->Description = e.Message();
    ExcepInfo->SCode = E_FAIL;
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

std::string TSyncServer::ExchangeSettings(const std::string& Settings) {
  TStringList settings;
  settings.SetText(Settings);
  std::string master = Trim(settings.Values("master"));
  FCatalogue = FContext->Find(master);
  if (!FCatalogue) {
    FContext->Refusals.Log(PeerName(), Format(kTextUnknownCatalogue, {PeerName(), EscapeForLog(master)}));
    return {};
  }
  FKind = ListKindOfSettings(settings);
  if (TRequestContext* context = TRequestContext::Current()) context->Catalogue = FCatalogue->Name();
  // A kind nobody asked for before is built from now on; the builder starts
  // at once, so the list is likely ready when the client asks for it.
  FCatalogue->Want(FKind);
  LogFmt(kTextCatalogueChosen, {PeerName(), FCatalogue->Name(), ListKindName(FKind)}, kLogTrace);
  // A plain client merges this line like any other setting: it names no key
  // a job reads.
  return FCatalogue->SettingsText() + std::string(kExtensionsKey) + "=" + ExtensionsValue(kAllExtensions) +
         "\r\n";
}

Variant TSyncServer::GetData(const std::string& Name) {
  if (!FCatalogue) throw Exception(kTextNoCatalogue);
  if (Name.empty()) {
    std::shared_ptr<const std::string> list = FCatalogue->WaitList(FKind, FContext->Stop);
    if (!list) throw Exception(kTextServerStopping);
    return MakeByteArray(std::string_view(*list));
  }
  TFileHandle file = OpenPublished(Name, FCatalogue->OpenRoot());
  if (!file.Valid()) return Variant::Null();
  return ReadServedFile(file, Name);
}

Variant TSyncServer::QueryData(const std::string& Name) {
  TRangeRequest range;
  if (ParseRangeRequest(Name, range)) return ReadRange(range);
  TBatchRequest batch;
  if (ParseBatchRequest(Name, batch)) return ReadBatch(batch);
  if (Name == kModesRequest) {
    if (!FCatalogue) throw Exception(kTextNoCatalogue);
    return MakeByteArray(std::string_view(FCatalogue->ModesText(FContext->Stop)));
  }
  throw Exception(Format(kTextNotSupported, {"QueryData", kDispQueryData}));
}

TFileHandle TSyncServer::OpenPublished(const std::string& Name, const TFileHandle& Root) {
  std::string reason;
  TFileHandle file = FCatalogue->OpenServedFile(Root, Name, reason, FContext->Stop);
  if (!file.Valid()) {
    if (reason.empty()) throw Exception(Format(kTextFileUnreadable, {Name, SysErrorMessage(LastOSError())}));
    LogRefusal(Name, reason);
  }
  return file;
}

void TSyncServer::LogRefusal(const std::string& Name, const std::string& Reason) {
  // Names from the client are escaped before they enter the log. FCatalogue must be set, which
  // GetData has checked by then.
  FContext->Refusals.Log(PeerName(),
                         Format(kTextRefused, {PeerName(), EscapeForLog(Name), FCatalogue->Name(), Reason}));
}

Variant TSyncServer::ReadServedFile(TFileHandle& File, const std::string& Name) {
  const std::int64_t size = HandleSize(File);
  if (size < 0) throw Exception(Format(kTextFileUnreadable, {Name, SysErrorMessage(LastOSError())}));
  if (size > kMaxServedFileSize)
    throw Exception(
        Format(kTextFileTooLarge, {Name, std::to_string(size), std::to_string(kMaxServedFileSize)}));
  LeaseBytes(size);
  Variant bytes = MakeByteArray(static_cast<std::size_t>(size));
  std::int64_t done = ReadFully(File, ByteArrayData(bytes), size, Name);
  File.Close();
  // A file that shrank while it was read is sent as far as it went.
  if (done < size) bytes.Array().RedimHigh(static_cast<std::int32_t>(done) - 1);
  CountServed(done, true);
  return bytes;
}

Variant TSyncServer::ReadRange(const TRangeRequest& Range) {
  if (!FCatalogue) throw Exception(kTextNoCatalogue);
  TFileHandle file = OpenPublished(Range.Path, FCatalogue->OpenRoot());
  if (!file.Valid()) return Variant::Null();
  TFileInfo info;
  if (!GetHandleInfo(file, info))
    throw Exception(Format(kTextFileUnreadable, {Range.Path, SysErrorMessage(LastOSError())}));
  const std::int64_t offset = std::min(Range.Offset, info.Size);
  const std::int64_t length = std::min({Range.Length, kMaxPieceSize, info.Size - offset});
  const std::string header = PieceHeader({info.Size, info.LastWrite});
  LeaseBytes(length);
  Variant bytes = MakeByteArray(header.size() + static_cast<std::size_t>(length));
  std::uint8_t* data = ByteArrayData(bytes);
  std::copy(header.begin(), header.end(), data);
  if (SeekHandle(file, offset, TSeekOrigin::Begin) < 0)
    throw Exception(Format(kTextFileUnreadable, {Range.Path, SysErrorMessage(LastOSError())}));
  std::int64_t done = ReadFully(file, data + header.size(), length, Range.Path);
  // A file that shrank meanwhile: the short piece and the facts tell the
  // client that it changed.
  if (done < length) bytes.Array().RedimHigh(static_cast<std::int32_t>(header.size() + done) - 1);
  CountServed(done, offset == 0);
  return bytes;
}

Variant TSyncServer::ReadBatch(const TBatchRequest& Batch) {
  if (!FCatalogue) throw Exception(kTextNoCatalogue);
  const std::int64_t length = std::min(Batch.Length, kMaxPieceSize);
  // The first file always fits, so every reply moves the client on.
  const std::int64_t cap = std::clamp(Batch.Cap, length, kMaxPieceSize);
  LeaseBytes(cap);
  // The files are opened first, so the reply is made in one piece of the
  // size it needs; the client asks again for those after the last line.
  struct TFile {
    TBatchStatus Status = TBatchStatus::ByRange;
    TFileHandle Handle;
    std::shared_ptr<const TServedFileCache::TEntry> Kept;  // read by an earlier request
    TFileInfo Info;
    std::int64_t Count = 0;
  };
  std::vector<TFile> files;
  std::int64_t total = 0;
  // One open of the root for the batch: an open per file, on 200
  // connections at once, queued them all on the process's table of handles.
  const TFileHandle root = FCatalogue->OpenRoot();
  for (const std::string& path : Batch.Paths) {
    if (files.size() == kBatchReplyFiles) break;
    TFile file;
    TFileInfo& info = file.Info;
    file.Kept = FCatalogue->FindKept(root, path, FContext->Stop);
    if (file.Kept) {
      info = file.Kept->Info;
      file.Status = TBatchStatus::Found;
    } else {
      try {
        // The same rules as for a ranged read of it.
        file.Handle = OpenPublished(path, root);
        if (file.Handle.Valid() && !GetHandleInfo(file.Handle, info))
          throw Exception(Format(kTextFileUnreadable, {path, SysErrorMessage(LastOSError())}));
        file.Status = file.Handle.Valid() ? TBatchStatus::Found : TBatchStatus::Missing;
      } catch (const Exception&) {
        file.Handle.Close();  // its own ranged read will tell the client why
      }
    }
    if (file.Status == TBatchStatus::Found) {
      file.Count = std::min(length, info.Size);
      if (total + file.Count > cap) break;
      total += file.Count;
    }
    files.push_back(std::move(file));
  }
  auto indexOf = [&files] {
    std::string index;
    for (const TFile& file : files)
      AppendBatchLine(index, file.Status, {file.Info.Size, file.Info.LastWrite}, file.Count);
    return index + '\n';
  };
  const std::string planned = indexOf();
  std::vector<std::uint8_t> reply(planned.begin(), planned.end());
  reply.resize(planned.size() + static_cast<std::size_t>(total));
  std::size_t at = planned.size();
  bool asPlanned = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TFile& file = files[i];
    if (file.Status != TBatchStatus::Found) continue;
    const std::int64_t count = file.Count;
    if (file.Kept) {
      std::copy_n(file.Kept->Bytes.begin(), count, reply.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      try {
        // A file that shrank meanwhile: the short piece and the facts tell
        // the client that it changed.
        file.Count = ReadFully(file.Handle, reply.data() + at, count, Batch.Paths[i]);
      } catch (const Exception&) {
        file.Status = TBatchStatus::ByRange;
        file.Count = 0;
      }
      file.Handle.Close();
      if (file.Count == file.Info.Size)
        FCatalogue->Keep(Batch.Paths[i], file.Info,
                         {reply.data() + at, static_cast<std::size_t>(file.Count)});
    }
    asPlanned = asPlanned && file.Count == count;
    at += static_cast<std::size_t>(file.Count);
    CountServed(file.Count, true);
  }
  if (asPlanned) return MakeByteArray(std::move(reply));
  // Rare: the lines changed, and the bytes read follow the new ones.
  const std::string index = indexOf();
  std::vector<std::uint8_t> changed(index.begin(), index.end());
  changed.insert(changed.end(), reply.begin() + static_cast<std::ptrdiff_t>(planned.size()),
                 reply.begin() + static_cast<std::ptrdiff_t>(at));
  return MakeByteArray(std::move(changed));
}

void TSyncServer::LeaseBytes(std::int64_t Count) {
  TRequestContext* context = TRequestContext::Current();
  if (!context) return;
  if (!FContext->Budget.Acquire(Count, FContext->Stop)) throw Exception(kTextServerStopping);
  context->Lease = TBudgetLease(&FContext->Budget, Count);
}

std::int64_t TSyncServer::ReadFully(TFileHandle& File, std::uint8_t* Data, std::int64_t Count,
                                    const std::string& Name) {
  std::int64_t done = 0;
  while (done < Count) {
    std::ptrdiff_t n = ReadTreeFile(File.Get(), Data + done, static_cast<std::size_t>(Count - done));
    if (n < 0) {
      int code = LastOSError();
      throw Exception(Format(kTextFileUnreadable, {Name, SysErrorMessage(code)}));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

void TSyncServer::CountServed(std::int64_t Bytes, bool NewFile) {
  if (TRequestContext* context = TRequestContext::Current()) {
    if (NewFile) ++context->FilesServed;
    context->BytesServed += Bytes;
  }
}

std::unique_ptr<TScopedClassRegistration> RegisterSyncServer(const std::shared_ptr<TServerContext>& Context) {
  TClassEntry entry;
  entry.ClassID = kSyncServerClassId;
  entry.ProgID = "SyncServ.SyncServer";
  // The lambda holds its own shared pointer, so the context lives at least as long as the
  // registered factory; each call makes a fresh object without a catalogue.
  entry.Factory = [Context]() -> IUnknownPtr { return std::make_shared<TSyncServer>(Context); };
  entry.Flags = {"Sockets"};
  entry.AppServer = true;
  return std::make_unique<TScopedClassRegistration>(std::move(entry));
}

}  // namespace orvex
