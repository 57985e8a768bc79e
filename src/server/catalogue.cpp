#include "server/catalogue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "base/exceptions.h"
#include "base/format.h"
#include "catalogue/file_lister.h"
#include "catalogue/list_format.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "server/server_texts.h"
#include "server/stored_list_marker.h"
#include "sync/hash_sync.h"
#include "sync/line_makers.h"
#include "sync/sync_front.h"
#include "sync/sync_paths.h"
#include "sync/wire_extensions.h"
#include "util/csv_field.h"
#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// How often a held-back relay catalogue is looked at again.
constexpr int kRelayPollSeconds = 1;

// Where lists are kept when the catalogue names no list file: a hidden
// name, so that the catalogue's own tree is not cluttered.
const char kDefaultStem[] = ".orvex-list";

// The lines of a list text of Kind (MD5 or SFV) by the key the list reader
// gives each, written again as the line makers write them.
void CacheListLines(TListKind Kind, std::string Text, std::unordered_map<std::string, std::string>& Out) {
  std::unique_ptr<THashList> list = NewHashList(Kind);
  list->ParseList(std::move(Text));
  for (int i = 0; i < list->Count(); ++i) {
    std::string_view key = list->Key(i);
    if (key.empty()) continue;
    Out[std::string(key)] = Kind == lkMD5 ? MakeMD5Line(list->Data(i), key) : MakeSFVLine(key, list->CRC(i));
  }
}

// Splits CSV list lines into (path, data) pairs, the data being what
// follows the path's separator (time;size).
void SplitCSV(const TStringList& Lines, std::vector<std::pair<std::string, std::string>>& Out) {
  Out.clear();
  Out.reserve(Lines.Count());
  for (int i = 0; i < Lines.Count(); ++i) {
    const std::string& line = Lines[i];
    std::size_t pos = 0;
    std::string path;
    if (ParseCSVField(line, pos, kCSVSep, path)) continue;
    Out.emplace_back(std::move(path), line.substr(pos));
  }
}

// The front of a background build: no one to ask or show anything, but a
// stopping server ends the build at the next file.
class TBuildFront : public ISyncFront {
 public:
  explicit TBuildFront(const std::atomic<bool>& Stopping, const TEvent* Stop)
      : FStopping(Stopping), FStop(Stop) {}
  bool Request(const std::string&, const std::string&) override { return true; }
  void Notify(std::string_view, std::int32_t) override { Check(); }
  void Progress(std::int32_t, std::int32_t) override {}
  void Check() {
    // The stop event is a pipe: look at it only every so often.
    if (FStopping || (++FCalls % 256 == 0 && FStop && FStop->IsSet())) throw EAbort();
  }

 private:
  const std::atomic<bool>& FStopping;
  const TEvent* FStop;
  unsigned FCalls = 0;
};

}  // namespace

TListKind ListKindOfSettings(const TStringList& Settings) {
  return ListKindOfName(Trim(Settings.Values("list")));
}

TCatalogue::TCatalogue(const TCatalogueConfig& Config, const std::string& StateDir, std::int64_t CacheBytes)
    : FName(Config.Name),
      FDir(ExcludeTrailingPathDelimiter(Config.Dir)),
      FStateDir(StateDir),
      FKept(CacheBytes) {
  std::string real;
  FRealDir = IncludeTrailingPathDelimiter(RealPath(FDir, real) ? real : FDir);

  TStringList settings;
  bool hasMaster = false;
  for (int i = 0; i < Config.Settings.Count(); ++i) {
    std::string name = Config.Settings.Names(i);
    if (IsServerOnlyCatalogueKey(name)) continue;
    hasMaster = hasMaster || SameText(name, "master");
    settings.Add(Config.Settings[i]);
  }
  // An empty answer means "unknown catalogue" to a client, so a catalogue
  // with no settings of its own still answers with a line.
  if (!hasMaster) settings.Add("master=" + FName);
  FSettingsText = settings.Text();

  LoadFileFilter(FFilter, Config.Settings);
  FFilter.Dir = FDir;
  // What a link leads to outside the catalogue is not the catalogue's.
  FFilter.Options |= LinksBeneathRoot;

  std::string list = Config.Settings.Values("list");
  TListKind ownKind = ListKindOfName(list);
  std::string stem = list.empty() ? std::string(kDefaultStem) : ToNativeRelPath(list);
  if (!stem.empty() && stem[0] == '/' && stem.rfind(FDir + "/", 0) == 0) stem = stem.substr(FDir.size() + 1);
  std::string ext = ExtractFileExt(stem);
  FStem = ext.empty() ? stem : stem.substr(0, stem.size() - ext.size());
  FOwnExt = ownKind == lkMD5 && !ext.empty() ? ext : ".md5";

  FWanted[lkCSV] = true;
  FWanted[ownKind] = true;
  // "kinds" was checked with the configuration: only these three names.
  std::string kinds = FoldText(Config.Settings.Values("kinds"));
  if (kinds.find("md5") != std::string::npos) FWanted[lkMD5] = true;
  if (kinds.find("sfv") != std::string::npos) FWanted[lkSFV] = true;

  // Our own list files are not part of what the catalogue publishes.
  for (const std::string& name : StoreNames()) ExcludeFromScan(name);
  if (std::string relay = ToNativeRelPath(Config.Settings.Values("relaylist")); !relay.empty()) {
    FRelayList = relay[0] == '/' ? relay : FDir + "/" + relay;
    ExcludeFromScan(FRelayList);
    ExcludeFromScan(THashSync::DirtyMarkerPath(FRelayList));
  }
  LoadStored();
}

std::string TCatalogue::StoreName(TListKind Kind) const {
  std::string ext = Kind == lkCSV ? ".csv" : Kind == lkSFV ? ".sfv" : FOwnExt;
  if (FStem[0] == '/') return FStem + ext;
  return FDir + "/" + FStem + ext;
}

std::string TCatalogue::StatePath(TListKind Kind) const {
  if (FStateDir.empty()) return {};
  std::string safe;
  for (char c : FName) safe += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) ? '_' : c;
  return FStateDir + "/" + safe + (Kind == lkCSV ? ".csv" : Kind == lkSFV ? ".sfv" : FOwnExt);
}

std::vector<std::string> TCatalogue::StoreNames() const {
  return {StoreName(lkMD5), StoreName(lkSFV), StoreName(lkCSV)};
}

void TCatalogue::ExcludeFromScan(const std::string& Path) {
  std::string root = FDir + "/";
  if (Path.rfind(root, 0) != 0) return;
  FFilter.ExPath += (FFilter.ExPath.empty() ? "" : ";") + ToListRelPath(Path.substr(root.size()));
}

void SeparateCatalogues(const std::vector<TCataloguePtr>& Catalogues,
                        const std::vector<TCataloguePtr>& Running) {
  for (const auto& a : Catalogues) {
    bool running = std::find(Running.begin(), Running.end(), a) != Running.end();
    for (const auto& b : Catalogues) {
      if (a == b) continue;
      for (const std::string& name : b->StoreNames()) {
        for (const std::string& own : a->StoreNames())
          if (own == name) throw Exception(Format(kTextSharedStore, {a->Name(), b->Name(), name}));
        if (!running) a->ExcludeFromScan(name);
      }
    }
  }
}

std::string TCatalogue::StoredListPath(TListKind Kind) const {
  std::lock_guard lock(FLock);
  return FStoreInState[Kind] ? StatePath(Kind) : StoreName(Kind);
}

void TCatalogue::LoadStored() {
  // The digests of a stored list can be trusted only together with the scan
  // they were made from: without a stored CSV list nothing is taken, and
  // each kind is taken from the folder where the CSV list was found.
  bool inState = false;
  std::string csvText;
  if (!ReadWholeFile(StoreName(lkCSV), csvText)) {
    inState = true;
    std::string path = StatePath(lkCSV);
    if (path.empty() || !ReadWholeFile(path, csvText)) return;
  }
  TStringList lines;
  lines.SetText(csvText);
  std::vector<std::pair<std::string, std::string>> entries;
  SplitCSV(lines, entries);
  for (auto& [path, data] : entries) FCacheFiles[path] = data;
  for (TListKind kind : {lkMD5, lkSFV}) {
    std::string text;
    std::string path = inState ? StatePath(kind) : StoreName(kind);
    if (path.empty() || !ReadWholeFile(path, text)) continue;
    CacheListLines(kind, std::move(text), FCacheLines[kind]);
  }
  if (inState)
    for (bool& flag : FStoreInState) flag = true;
}

std::shared_ptr<const TCatalogueSnapshot> TCatalogue::Snapshot() const {
  std::lock_guard lock(FLock);
  return FSnapshot;
}

bool TCatalogue::Want(TListKind Kind) {
  std::lock_guard lock(FLock);
  if (FWanted[Kind]) return false;
  FWanted[Kind] = true;
  FWake.notify_all();
  return true;
}

bool TCatalogue::NeedsBuild() const {
  std::lock_guard lock(FLock);
  return NeedsBuildLocked();
}

std::shared_ptr<const std::string> TCatalogue::WaitList(TListKind Kind, const TEvent* Stop) {
  Want(Kind);
  std::unique_lock lock(FLock);
  for (;;) {
    if (FSnapshot && FSnapshot->Lists[Kind]) return FSnapshot->Lists[Kind];
    if (FStopping || (Stop && Stop->IsSet())) return {};
    FBuilt.wait_for(lock, std::chrono::milliseconds(200));
  }
}

TCatalogue::TSyncState TCatalogue::SyncState() const {
  TSyncState state;
  if (FRelayList.empty()) return state;
  TFileInfo info;
  state.Dirty = GetLinkInfo(THashSync::DirtyMarkerPath(FRelayList), info);
  if (GetLinkInfo(FRelayList, info)) {
    state.ListTime = info.LastWrite;
    state.ListSize = info.Size;
    state.ListInode = info.Inode;
  }
  return state;
}

bool TCatalogue::HeldBack(const TSyncState& Before, const TSyncState& After) {
  bool held = Before.Dirty || !(Before == After);
  if (held && !FHeld) LogFmt(kTextRelayHeld, {FName, THashSync::DirtyMarkerPath(FRelayList)});
  if (!held && FHeld) LogFmt(kTextRelayClean, {FName});
  FHeld = held;
  return held;
}

bool TCatalogue::Refresh(const TEvent* Stop) {
  // A relay's tree is taken only between two syncs: not while one runs,
  // and not when one started or ended during this scan.
  const TSyncState before = SyncState();
  if (before.Dirty) {
    HeldBack(before, before);
    return false;
  }
  TBuildFront front(FStopping, Stop);
  TByListKind<bool> wanted;
  std::shared_ptr<const TCatalogueSnapshot> old;
  {
    std::lock_guard lock(FLock);
    wanted = FWanted;
    old = FSnapshot;
  }

  std::set<std::string> leftOut;
  TStoredListLister lister;
  lister.FLeftOut = [&leftOut](const std::string& Path, TLeftOutReason Reason, bool IsDir) {
    leftOut.insert(LeftOutLine(Path, Reason, IsDir));
  };
  WalkFilter(FFilter, lister);
  std::unique_ptr<TStringList> scan = lister.DetachList();
  for (const std::string& line : leftOut)
    if (!FLeftOutLines.count(line)) LogMsg(Format(kTextCatalogueLeftOut, {FName, line}));
  FLeftOutLines = std::move(leftOut);
  front.Check();
  std::string csvText = scan->Text();
  bool changed = !old || !old->Lists[lkCSV] || *old->Lists[lkCSV] != csvText;
  for (TListKind kind : {lkMD5, lkSFV})
    if (wanted[kind] && (!old || !old->Lists[kind])) changed = true;
  if (!changed) {
    HeldBack(before, SyncState());  // a clean state ends a hold, with nothing new to publish
    return false;
  }

  std::vector<std::pair<std::string, std::string>> entries;
  SplitCSV(*scan, entries);
  auto snapshot = std::make_shared<TCatalogueSnapshot>();
  snapshot->Lists[lkCSV] = std::make_shared<const std::string>(std::move(csvText));
  snapshot->Files.reserve(entries.size());
  for (const auto& [path, data] : entries) snapshot->Files.emplace(path, data);

  TByListKind<std::unordered_map<std::string, std::string>> newLines;
  for (TListKind kind : {lkMD5, lkSFV}) {
    if (!wanted[kind]) continue;
    // Only files whose time or size changed since their digest was made
    // are read again.
    TStringList paths;
    auto& cache = FCacheLines[kind];
    for (const auto& [path, data] : entries) {
      // A name whose line would read back as another one is left out of the
      // list: the client would ask for a file that is not there.
      if (!(kind == lkMD5 ? MD5LineReadsBack(path) : SFVLineReadsBack(path))) continue;
      auto known = FCacheFiles.find(path);
      auto line = cache.find(path);
      if (known != FCacheFiles.end() && known->second == data && line != cache.end())
        newLines[kind].emplace(path, line->second);
      else
        paths.Add(path);
    }
    int digested = paths.Count();
    if (kind == lkMD5)
      MakeMD5Lines(FDir, paths, &front);
    else
      MakeSFVLines(FDir, paths, &front);
    CacheListLines(kind, paths.Text(), newLines[kind]);
    TStringList out;
    if (kind == lkSFV) out.Add(std::string(kSFVHeader));
    for (const auto& entry : entries) {
      auto line = newLines[kind].find(entry.first);
      if (line != newLines[kind].end()) out.Add(line->second);
    }
    snapshot->Lists[kind] = std::make_shared<const std::string>(out.Text());
    LogFmt(kTextListBuilt,
           {FName, ListKindName(kind), kind == lkSFV ? out.Count() - 1 : out.Count(), digested});
  }
  front.Check();
  if (HeldBack(before, SyncState())) return false;

  // The CSV list goes last: it vouches for the digests stored before it.
  for (TListKind kind : {lkMD5, lkSFV, lkCSV})
    if (snapshot->Lists[kind]) StoreList(kind, *snapshot->Lists[kind]);

  FCacheFiles.clear();
  for (const auto& [path, data] : entries) FCacheFiles.emplace(path, data);
  for (TListKind kind : {lkMD5, lkSFV})
    if (wanted[kind]) FCacheLines[kind] = std::move(newLines[kind]);
  {
    std::lock_guard lock(FLock);
    FSnapshot = std::move(snapshot);
  }
  FBuilt.notify_all();
  return true;
}

void TCatalogue::StoreList(TListKind Kind, const std::string& Text) {
  std::string error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string path = StoredListPath(Kind);
    if (path.empty()) break;
    try {
      ForceDirectories(ExtractFileDir(path));
      // Marked before it exists, so no other server ever publishes it.
      if (path.starts_with(FDir + "/") && !MarkStoredList(path)) RaiseLastOSError(path);
      TAtomicFile file(path);
      file.Write(Text);
      file.Commit();
      return;
    } catch (const Exception& e) {
      error = e.Message();
      std::lock_guard lock(FLock);
      if (FStoreInState[Kind]) break;
      FStoreInState[Kind] = true;  // the catalogue's folder is not writable: try the state folder
    }
  }
  LogFmt(kTextListNotStored,
         {FName, ListKindName(Kind), error.empty() ? std::string(kTextNoStateDir) : error});
}

void TCatalogue::RunBuilder(int RescanSeconds, const TEvent* Stop) {
  while (!FStopping) {
    try {
      Refresh(Stop);
    } catch (const EAbort&) {
      return;
    } catch (const Exception& e) {
      LogFmt(kTextBuildFailed, {FName, e.Message()}, kLogError);
    } catch (const std::exception& e) {
      LogFmt(kTextBuildFailed, {FName, e.what()}, kLogError);
    }
    std::unique_lock lock(FLock);
    auto ready = [&] { return FStopping.load() || NeedsBuildLocked(); };
    if (FHeld)
      FWake.wait_for(lock, std::chrono::seconds(kRelayPollSeconds), [&] { return FStopping.load(); });
    else if (RescanSeconds > 0)
      FWake.wait_for(lock, std::chrono::seconds(RescanSeconds), ready);
    else
      FWake.wait(lock, ready);
  }
}

void TCatalogue::Shutdown() {
  std::lock_guard lock(FLock);
  FStopping = true;
  FWake.notify_all();
  FBuilt.notify_all();
}

bool TCatalogue::NeedsBuildLocked() const {
  for (TListKind kind : {lkMD5, lkSFV, lkCSV})
    if (FWanted[kind] && (!FSnapshot || !FSnapshot->Lists[kind])) return true;
  return false;
}

std::shared_ptr<const TCatalogueSnapshot> TCatalogue::WaitSnapshot(const TEvent* Stop) const {
  std::unique_lock lock(FLock);
  while (!FSnapshot && !FStopping && !(Stop && Stop->IsSet()))
    FBuilt.wait_for(lock, std::chrono::milliseconds(200));
  return FSnapshot;
}

std::string TCatalogue::ResolveFile(const std::string& RelPath, std::string& Reason,
                                    const TEvent* Stop) const {
  if (!IsSafeRelPath(RelPath, &Reason)) return {};
  auto snapshot = WaitSnapshot(Stop);
  if (!snapshot || snapshot->Files.find(RelPath) == snapshot->Files.end()) {
    Reason = kTextNotPublished;
    return {};
  }
  std::string native = FDir + "/" + ToNativeRelPath(RelPath);
  std::string real;
  if (!RealPath(native, real)) {
    Reason = kTextMissing;
    return {};
  }
  if (real.rfind(FRealDir, 0) != 0) {
    Reason = kTextOutsideRoot;
    return {};
  }
  return real;
}

TFileHandle TCatalogue::OpenRoot() const { return OpenTreeRoot(FRealDir); }

bool TCatalogue::IsPublishedName(const std::string& RelPath, const TEvent* Stop) const {
  if (!IsSafeRelPath(RelPath)) return false;
  auto snapshot = WaitSnapshot(Stop);
  return snapshot && snapshot->Files.find(RelPath) != snapshot->Files.end();
}

TFileHandle TCatalogue::OpenServedFile(const TFileHandle& Root, const std::string& RelPath,
                                       std::string& Reason, const TEvent* Stop) const {
  // Most files lie on a path without a link: the open beneath the root,
  // which follows none, finds them at once, and what it opens is what the
  // resolution below would have found. Any failure takes the whole road,
  // which tells a link that stays inside from one that leads out.
  if (IsPublishedName(RelPath, Stop)) {
    TFileHandle file = OpenTreeFileBeneath(Root, ToNativeRelPath(RelPath));
    if (file.Valid()) return file;
  }
  std::string real = ResolveFile(RelPath, Reason, Stop);
  if (real.empty()) return {};
  // The root as it is now: the one shared may have been replaced since.
  TFileHandle file = OpenTreeFileBeneath(OpenRoot(), real.substr(FRealDir.size()));
  if (!file.Valid()) {
    int code = LastOSError();
    // A link met now was not there at the check: the tree changed under us.
    if (code == ELOOP || code == EXDEV)
      Reason = kTextOutsideRoot;
    else if (code == ENOENT || code == ENOTDIR || code == EISDIR || code == EINVAL)
      Reason = kTextMissing;
    errno = code;  // for the caller of any other failure
  }
  return file;
}

std::shared_ptr<const TServedFileCache::TEntry> TCatalogue::FindKept(const TFileHandle& Root,
                                                                     const std::string& RelPath,
                                                                     const TEvent* Stop) const {
  // Under the rules of the open's first road.
  if (!IsPublishedName(RelPath, Stop)) return nullptr;
  return FKept.Find(Root, ToNativeRelPath(RelPath));
}

void TCatalogue::Keep(const std::string& RelPath, const TFileInfo& Info,
                      std::span<const std::uint8_t> Bytes) const {
  FKept.Keep(ToNativeRelPath(RelPath), Info, Bytes);
}

std::string TCatalogue::ModesText(const TEvent* Stop) const {
  auto snapshot = WaitSnapshot(Stop);
  std::string text;
  if (!snapshot) return text;
  for (const auto& [path, data] : snapshot->Files) {
    TFileInfo info;
    if (!GetLinkInfo(FDir + "/" + ToNativeRelPath(path), info)) continue;
    if (info.SymLink) {
      // What a download would read: the link's target, beneath the root.
      std::string reason;
      std::string real = ResolveFile(path, reason, Stop);
      if (real.empty() || !GetFileInfo(real, info)) continue;
    }
    if (info.Regular) AppendModeLine(text, info.Mode, path);
  }
  return text;
}

}  // namespace orvex
