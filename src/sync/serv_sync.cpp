// TServSync: the server-backed job. A download is fetched whole (from a
// server with the ranges extension: its first piece) before the target is
// touched; it is then written into a temporary file in the target's
// directory (with the master's permission bits, or the old file's, and the
// list's time for a CSV list) and renamed over the target, so the target
// holds the old file or the new one, never a truncated one.
#include "sync/serv_sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/exceptions.h"
#include "base/format.h"
#include "com/byte_array.h"
#include "log/custom_log.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "sync/change_list.h"
#include "sync/serv_download.h"
#include "sync/sync_paths.h"
#include "sync/sync_texts.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

constexpr unsigned kOwnerWrite = 0200;

// The leading decimal digits of a CSV entry's data (its time field); 0 when
// there are none.
TFileTime LeadingNumber(std::string_view Data) {
  TFileTime value = 0;
  for (char c : Data) {
    if (c < '0' || c > '9') break;
    if (value > (INT64_MAX - (c - '0')) / 10) return 0;  // no time at all rather than a wrong one
    value = value * 10 + (c - '0');
  }
  return value;
}

// The "connections" setting: empty gives the default.
int ConnectionCount(const std::string& Value) {
  std::string text = Trim(Value);
  if (text.empty()) return kDefaultConnections;
  long long count = StrToIntDef(text, -1);
  if (count < 1 || count > kMaxConnections)
    throw Exception(Format(kErrBadConnections, {text, kMaxConnections}));
  return static_cast<int>(count);
}

}  // namespace

TServSync::TServSync(ISyncFrontPtr Front)
    : THashSync(std::move(Front)), FPieceBudget(kClientPieceBudget), FBatchBudget(kClientBatchBudget) {}

void TServSync::SetSource(ISyncSourcePtr Value) {
  FPool.reset();  // its first connection was the old source
  FSource = std::move(Value);
}

void TServSync::CheckSource() const {
  if (!FSource) throw Exception(kErrNoSource);
}

void TServSync::PrepareSource() {
  CheckSource();
  FMasterDir = FSettings.Values(kKeyMaster) + "\\";
  if (FFilter.Dir.empty()) throw Exception(kErrNoTargetDir);
  FTargetDir = IncludeTrailingPathDelimiter(FFilter.Dir);
  Notify(kStageSourceSettings, mkStage);
  std::string reply;
  CheckSyncCall(FSource->ExchangeSettings(FSettings.Text(), reply));
  TStringList theirs;
  theirs.SetText(reply);
  // The announcement is no setting of the catalogue: it never reaches the
  // descriptor.
  FExtensions = TakeExtensions(theirs);
  if (Trim(RunValue(kKeyExtensions)) == "0") FExtensions = {};
  // A batch reply's first pieces are continued by ranged reads.
  FExtensions.Batch = FExtensions.Batch && FExtensions.Ranges;
  FModes.clear();
  FModesKnown = false;
  FPool.reset();
  if (theirs.Empty()) throw Exception(Format(kErrUnknownCatalogue, {FMasterDir}));
  if (MergeSettings(theirs, TMergeMode::Priority)) {
    Notify(kNoteSourceSettings, kLogNote);
    ReadSettings(FSettings);
  }
  const int connections = ConnectionCount(RunValue(kKeyConnections));
  const int opened = FExtensions.Parallel && FSourceFactory ? connections : 1;
  // The client's window is shared by its connections; with batches each
  // call in flight carries many files.
  int depth = 1;
  if (FExtensions.Pipeline)
    depth = FExtensions.Batch ? kBatchDepth : std::clamp(kClientRequestWindow / opened, 1, kPipelineDepth);
  // Downloads at once read files by ranges: a whole file in one reply each
  // would multiply the memory big files take.
  if (FExtensions.Ranges && opened * depth > 1)
    FPool = std::make_unique<TSourcePool>(FSource, FSourceFactory, FSettings.Text(), opened, depth);
}

void TServSync::FreeLists() {
  FPool.reset();
  THashSync::FreeLists();
}

int TServSync::ParallelOperations() const { return FPool ? FPool->Limit() * FPool->Depth() : 1; }

std::string TServSync::GetFileList(bool Rebuild, const std::string& Dir) {
  if (Dir != FMasterDir) return THashSync::GetFileList(Rebuild, Dir);
  CheckSource();
  Variant data;
  CheckSyncCall(FSource->GetData(std::string(), data));
  std::string text;
  ByteArrayToString(data, text);
  // The server's list may come from Windows, in its code page.
  text = DecodeText(std::move(text), CodePage());
  if (text.empty()) throw Exception(Format(kErrEmptyList, {FMasterDir}));
  CheckListText(text, FMasterDir);
  return text;
}

void TServSync::EnsureModes(ISyncSource& From) {
  std::lock_guard lock(FModesLock);
  if (FModesKnown || !FExtensions.Modes) return;
  Variant modes;
  CheckSyncCall(From.QueryData(std::string(kModesRequest), modes));
  std::string modesText;
  ByteArrayToString(modes, modesText);
  FModes = ParseModes(DecodeText(std::move(modesText), CodePage()));
  FModesKnown = true;
}

bool TServSync::ApplyOperation(const std::string& RelPath, int Code) {
  CheckSource();
  return ApplyWith(FMasterDir + RelPath, RelPath, Code,
                   [&](const std::string& Source, const std::string& Target, bool Changed, std::string& Line,
                       int& ErrorCode, std::string& ErrorText) {
                     // The workers may still use the run's other connections.
                     if (!FPool)
                       return FetchFile(*FSource, Source, Target, RelPath, Changed, Line, ErrorCode,
                                        ErrorText);
                     TSourcePool::TLease source = FPool->Acquire();
                     return FetchFile(*source, Source, Target, RelPath, Changed, Line, ErrorCode, ErrorText);
                   });
}

std::size_t TServSync::TransferBatchSize() const { return FExtensions.Batch ? kBatchFiles : 1; }

// A worker's files come in a few batch replies: one with little to carry
// costs a thread, and its creates contend with the others' in the kernel.
std::size_t TServSync::EntriesPerWorker() const { return TransferBatchSize(); }

std::unique_ptr<THashSync::TTransferBatch> TServSync::BeginTransferBatch(
    const std::vector<std::pair<std::string, int>>& Entries) {
  if (!FExtensions.Batch) return nullptr;
  std::vector<std::string> paths;
  paths.reserve(Entries.size());
  for (const auto& [relPath, code] : Entries) paths.push_back(relPath);
  return std::make_unique<TServedBatch>(FPool->Acquire(), std::move(paths), FBatchBudget, FPieceBudget);
}

THashSync::TTransferResult TServSync::TransferConcurrently(const std::string& RelPath, int Code,
                                                           TTransferBatch* Batch) {
  TTransferResult done;
  auto fetch = [&](ISyncSource& From, TServedBatch* Served) {
    done.Ok = FetchFile(From, FMasterDir + RelPath, TargetPathOf(RelPath), RelPath, Code != foAdd, done.Line,
                        done.ErrorCode, done.ErrorText, Served);
  };
  if (auto* served = dynamic_cast<TServedBatch*>(Batch)) {
    fetch(served->Source(), served);
  } else {
    TSourcePool::TLease source = FPool->Acquire();
    fetch(*source, nullptr);
  }
  return done;
}

void TServSync::CompleteTransfer(const std::string&, int, TTransferResult&) {}

bool TServSync::FetchFile(ISyncSource& From, const std::string& Source, const std::string& Target,
                          const std::string& RelPath, bool Changed, std::string& Line, int& ErrorCode,
                          std::string& ErrorText, TServedBatch* Batch) {
  Line = Format(Changed ? kLineChange : kLineAdd, {Source, Target});
  ErrorCode = 0;
  ErrorText.clear();
  Variant content;
  TServedPiece first;
  try {
    EnsureModes(From);
    if (Batch)
      first = Batch->FirstPiece(RelPath, Source);
    else if (FExtensions.Ranges)
      first = FetchPiece(From, RelPath, Source, 0, kFirstPieceSize, &FPieceBudget);
    else
      CheckSyncCall(From.GetData(RelPath, content));
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    ErrorText = e.Message();
    return false;
  }
  if (FExtensions.Ranges ? !first.Found : content.IsNull() || !IsByteArray(content)) {
    ErrorText = Format(kErrNoFile, {Source});
    return false;
  }
  ErrorCode = WriteTarget(
      Target, RelPath, Changed, Line,
      [&](const TFileHandle& File, std::string& Text) {
        if (FExtensions.Ranges)
          return WriteServedFile(From, RelPath, Source, first, File, &FPieceBudget, Text);
        auto bytes = ByteArrayBytes(content);
        return WriteAll(File.Get(), bytes.data(), bytes.size()) ? 0 : LastOSError();
      },
      ErrorText);
  return ErrorCode == 0;
}

bool TServSync::NewFileMode(const std::string& RelPath, bool Exists, const TFileInfo& Old,
                            std::uint32_t& Mode) const {
  auto master = FModes.find(RelPath);
  if (master != FModes.end()) {
    Mode = master->second & 0777;
    return true;
  }
  // A changed file keeps its permission bits (an executable stays one); a
  // link in the way is replaced by a plain file.
  Mode = Old.Mode & 0777;
  return Exists && Old.Regular;
}

int TServSync::WriteTarget(const std::string& Target, const std::string& RelPath, bool Changed,
                           std::string& Line, const TWriteContent& Write, std::string& ErrorText) {
  TTargetEntry entry;
  const TFileHandle* dirHandle = CopyTargetDir(RelPath, entry);
  if (!dirHandle) return LastOSError();
  const TFileHandle& dir = *dirHandle;
  // The old file's facts are taken first: the running program may be moved
  // aside next, and its replacement must stay executable.
  TFileInfo old;
  bool exists = GetEntryInfo(dir, entry.Name, old) && !old.Directory;
  if (exists && !Changed && !(FTargetList && FTargetList->IndexOf(RelPath) >= 0)) {
    // The target's list knew no file here: the one there now is not ours to
    // overwrite, unless the policy moves it aside first.
    if (!(FErrorMode == emBackup && BackupFile(Target))) return EEXIST;
    exists = false;
  }
  const bool movedAside = Changed && FSelfInTarget && Target == ExecutablePath() &&
                          RenameEntry(dir, entry.Name, entry.Name + std::string(kBackupSuffix));
  if (exists && !movedAside && IsEntryReadOnly(dir, entry.Name)) {
    if (Changed && FForceCopy && ResetEntryReadOnly(dir, entry.Name)) {
      Line.append(kAttrReset);
      GetEntryInfo(dir, entry.Name, old);
    } else if (FErrorMode == emBackup && BackupFile(Target)) {
      // The write protection stays with the backup; the new file can be
      // changed again in place, as a copied one could.
      old.Mode |= kOwnerWrite;
    } else {
      // Overwriting a write-protected file is refused, as opening it would be.
      return EACCES;
    }
  }
  // Made with its final permission bits where it has some, as a local copy
  // is; only what the mask takes away is given back afterwards.
  std::uint32_t mode = 0;
  const bool setMode = NewFileMode(RelPath, exists, old, mode);
  const unsigned createMode = setMode ? mode : 0666;
  // A new name gets a file written unnamed and named once whole: no
  // temporary name to make, rename, or leave behind after a crash.
  TFileHandle file;
  if (!exists) file = CreateUnnamedEntry(dir, createMode);
  const bool unnamed = file.Valid();
  std::string temp;
  if (!unnamed) file = CreateUniqueEntry(dir, kTempFilePrefix, temp, createMode);
  if (!file.Valid()) return LastOSError();
  int error = Write(file, ErrorText);
  if (!error && setMode && (mode & ProcessUmask()) != 0 && !SetHandleMode(file, mode)) error = LastOSError();
  if (!error && FSourceList && FSourceList->Kind() == lkCSV) {
    int index = FSourceList->IndexOf(RelPath);
    TFileTime time = index >= 0 ? LeadingNumber(FSourceList->Data(index)) : 0;
    if (time > 0 && !SetHandleTime(file, time)) error = LastOSError();
  }
  if (!error && FDurableCopies && !SyncFile(file)) error = LastOSError();
  if (unnamed && !error && !NameUnnamedEntry(file, dir, entry.Name)) {
    error = LastOSError();
    // A file that appeared there meanwhile is replaced, as the rename does.
    if (error == EEXIST)
      error = NameUnnamedEntryUniquely(file, dir, kTempFilePrefix, temp) ? 0 : LastOSError();
    if (error) temp.clear();  // nothing of ours has a name to remove
  }
  file.Close();
  // Named under its own name already, or a temporary one still to replace it.
  const bool named = unnamed && temp.empty();
  if (!error && !named && !ReplaceEntry(dir, temp, entry.Name)) {
    error = LastOSError();
    if (FErrorMode == emBackup && BackupFile(Target)) {
      error = ReplaceEntry(dir, temp, entry.Name) ? 0 : LastOSError();
    }
  }
  if (error) {
    if (!temp.empty()) DeleteEntry(dir, temp);
  } else if (FDurableCopies) {
    SyncDirectory(dir);  // the new name survives a power cut too
  }
  return error;
}

}  // namespace orvex
