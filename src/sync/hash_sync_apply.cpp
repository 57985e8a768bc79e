// THashSync: carrying out a change list on the target tree. Entries run in
// list order, one result line each; the failure policy decides whether a
// failed operation stops the run. A marker beside the target's list file
// says, from the first operation until the list is committed, that the list
// no longer describes the tree, so a run that dies half-way is followed by a
// scan instead of a second trust in the old list. Every path an operation
// touches is resolved beneath the target directory (TBeneathDir), so a link
// planted in the target cannot lead a write, a delete or a backup out of it.

#include <algorithm>
#include <cerrno>

#include "base/exceptions.h"
#include "log/custom_log.h"
#include "platform/beneath_dir.h"
#include "platform/directory_enum.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "sync/change_list.h"
#include "sync/delete_limit.h"
#include "sync/hash_sync.h"
#include "sync/sync_paths.h"
#include "sync/sync_texts.h"
#include "util/mask.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

bool StartsWith(const std::string& S, const std::string& Prefix) {
  return !Prefix.empty() && S.size() >= Prefix.size() && S.compare(0, Prefix.size(), Prefix) == 0;
}

// The source can be read: a failed copy is then the target's doing, and
// moving the target aside can help.
bool SourceReadable(const std::string& Source) {
  TFileInfo info;
  return GetFileInfo(Source, info) && info.Regular && OpenForReading(Source).Valid();
}

}  // namespace

std::string THashSync::TargetPathOf(std::string_view RelPath) const {
  return FTargetDir + ToNativeRelPath(RelPath);
}

int THashSync::ApplyChanges(const TStringList& Changes, int RefCount) {
  FFailedCount = 0;
  FApplyStarted = false;
  if (Changes.Empty()) {
    // A stale-list marker left by a killed run: the target turned out equal
    // to its master, so this run ends as that one would have ended clean.
    std::string listPath(Trim(ListPath()));
    if (!listPath.empty() && FileExists(DirtyMarkerPath(listPath))) {
      CommitList();
      DeleteFile(DirtyMarkerPath(listPath));
    }
    NotifyFmt(kInfoNoChanges, {FMasterDir, FTargetDir}, mkInfo);
    return -1;
  }
  std::string guard = DeleteGuardViolation(Changes);
  // A front that answers by itself would say yes to a mass deletion.
  if (!guard.empty() && !FFront->AsksUser()) throw Exception(guard);
  FWorkList = Changes;
  std::string summary = ChangeSummary(FWorkList, RefCount);
  FWorkList.Clear();
  if (!guard.empty()) summary.append("\r\n\r\n").append(guard);
  if (!Request(std::string(kTitleConfirm), summary)) return -1;
  if (!guard.empty() && !Request(std::string(kTitleConfirm), guard + std::string(kAskDeleteAnyway)))
    return -1;

  FSelfInTarget = StartsWith(ExecutablePath(), FTargetDir);
  // Opened afresh for each run: the folder may have been replaced since the
  // last one, and a handle on the old one would write where nobody looks.
  FTargetRoot = TBeneathDir();
  // A first resume into a new target: its folder is made here, as the
  // copies make theirs below it.
  std::string targetDir = ExcludeTrailingPathDelimiter(FTargetDir);
  if (!targetDir.empty() && !ForceDirectories(targetDir)) RaiseLastOSError(targetDir);
  std::string listPath(Trim(ListPath()));
  std::string marker = listPath.empty() ? std::string() : DirtyMarkerPath(listPath);
  if (!marker.empty()) {
    // The list's own folder ("lists/files.md5") too.
    std::string markerDir = ExtractFileDir(marker);
    if (!ForceDirectories(markerDir)) RaiseLastOSError(markerDir);
    // A link planted at the marker's name would have us create a file
    // wherever it leads.
    TFileHandle h = OpenFile(marker, TOpenMode::OwnFile);
    if (!h.Valid()) RaiseLastOSError(marker);
  }
  Notify(kStageApply, mkStage);
  FApplyStarted = true;
  int workers = ParallelOperations();
  int result = workers > 1 ? ApplyConcurrently(Changes, workers) : ApplyInTurn(Changes);
  if (FFailedCount == 0) {
    RemoveEmptiedDirs(Changes);
    CommitList();
    // A clean run leaves no marker, also when no list is stored
    // ("listlive" 0): CommitList removes it with the list it writes.
    if (!marker.empty()) DeleteFile(marker);
  }
  NotifyFmt(kInfoDone, {FMasterDir, FTargetDir, result}, mkInfo);
  return result;
}

int THashSync::ApplyInTurn(const TStringList& Changes) {
  int result = 0;
  int last = Changes.Count() - 1;
  for (int i = 0; i <= last; ++i) {
    FFront->Progress(i, last);
    if (ApplyOperation(Changes[i], static_cast<int>(Changes.Objects(i))))
      ++result;
    else
      ++FFailedCount;
  }
  return result;
}

std::string THashSync::DeleteGuardViolation(const TStringList& Changes) const {
  TDeleteLimit limit = ParseDeleteLimit(RunValue(kKeyMaxDelete));
  int deletes = 0, adds = 0;
  for (int i = 0; i < Changes.Count(); ++i) {
    if (Changes.Objects(i) == foDelete)
      ++deletes;
    else if (Changes.Objects(i) == foAdd)
      ++adds;
  }
  int master = FSourceList ? FSourceList->Count() : -1;
  // Resuming, the target's list was never built: the change set was made
  // from it, so the master's count gives it back.
  int target = FTargetList ? FTargetList->Count() : std::max(master - adds + deletes, deletes);
  return DeleteLimitViolation(limit, deletes, target, master);
}

THashSync::TTargetEntry THashSync::ResolveTarget(std::string_view RelPath, bool CreateDirs) {
  TTargetEntry entry;
  if (!FTargetRoot.Valid() || FTargetRoot.Root() != FTargetDir) {
    if (!FTargetRoot.Open(FTargetDir)) return entry;
  }
  entry.Dir = FTargetRoot.OpenParent(ToNativeRelPath(RelPath), CreateDirs, entry.Name);
  return entry;
}

bool THashSync::FinishOperation(std::string Line, bool Ok, int ErrorCode, const std::string& ErrorText,
                                std::string_view RelPath) {
  NotifyResultLine(std::move(Line), Ok);
  if (Ok) return true;
  if (FErrorMode != emContinue) {
    if (!ErrorText.empty() || ErrorCode == kErrPathLeadsOut)
      throw Exception(OperationErrorText(ErrorCode, ErrorText, RelPath));
    RaiseOSError(ErrorCode);
  }
  Notify(OperationErrorText(ErrorCode, ErrorText, RelPath), kLogError);
  return false;
}

void THashSync::NotifyResultLine(std::string Line, bool Ok) {
  Line.append(kResultPart).append(Ok ? "1" : "0");
  Notify(Line, mkFileOp);
}

std::string THashSync::OperationErrorText(int ErrorCode, const std::string& ErrorText,
                                          std::string_view RelPath) const {
  if (!ErrorText.empty()) return ErrorText;
  // The system's text for EXDEV would name devices, not the link at fault.
  if (ErrorCode == kErrPathLeadsOut) return Format(kErrLinkLeadsOut, {RelPath});
  return SysErrorMessage(ErrorCode);
}

bool THashSync::IsOwnFile(std::string_view RelPath) {
  std::string listPath(Trim(ListPath()));
  std::string marker = listPath.empty() ? listPath : DirtyMarkerPath(listPath);
  // Only an entry with the name of one of ours can be one: most need no look
  // at the target at all.
  std::string native = ToNativeRelPath(RelPath);
  std::string_view name = std::string_view(native).substr(native.rfind('/') + 1);
  if (name.rfind(kTempFilePrefix, 0) != 0 && name != ExtractFileName(FDescriptorFile) &&
      name != ExtractFileName(listPath) && name != ExtractFileName(marker))
    return false;
  TTargetEntry entry = ResolveTarget(RelPath, false);
  if (!entry.Dir.Valid()) return false;  // no such directory: nothing of ours there
  if (entry.Name.rfind(kTempFilePrefix, 0) == 0) return true;
  // Compared by the directory's identity, so "./job.ini" or a link to the
  // target's own folder names the descriptor too.
  TFileInfo dir;
  if (!GetHandleInfo(entry.Dir, dir)) return false;
  for (const std::string& own : {FDescriptorFile, listPath, marker}) {
    if (own.empty() || ExtractFileName(own) != entry.Name) continue;
    TFileInfo ownDir;
    if (GetFileInfo(ExtractFileDir(own), ownDir) && ownDir.Device == dir.Device && ownDir.Inode == dir.Inode)
      return true;
  }
  return false;
}

bool THashSync::RefusePath(const std::string& Source, const std::string& Target, const std::string& RelPath,
                           int Code, bool& Result) {
  // The own-file check resolves beneath the target and changes nothing, so
  // it may look first: "./job.ini" is named for what it is.
  std::string error;
  if (IsOwnFile(RelPath))
    error = Format(kErrOwnFile, {RelPath});
  else if (!IsSafeRelPath(RelPath))
    error = Format(kErrUnsafePath, {RelPath});
  else
    return false;
  std::string line = Code == foDelete ? Format(kLineDelete, {Target})
                                      : Format(Code == foAdd ? kLineAdd : kLineChange, {Source, Target});
  Result = FinishOperation(line, false, EACCES, error, RelPath);
  return true;
}

bool THashSync::DeleteTarget(const std::string& Target, const std::string& RelPath) {
  TTargetEntry entry = ResolveTarget(RelPath, false);
  bool ok = entry.Dir.Valid() && DeleteEntry(entry.Dir, entry.Name);
  int error = ok ? 0 : LastOSError();
  if (error == ENOENT || error == ENOTDIR) ok = true;  // already gone
  return FinishOperation(Format(kLineDelete, {Target}), ok, error, std::string(), RelPath);
}

bool THashSync::ApplyWith(const std::string& Source, const std::string& RelPath, int Code,
                          const TTransfer& Transfer) {
  std::string target = TargetPathOf(RelPath);
  bool refused;
  if (RefusePath(Source, target, RelPath, Code, refused)) return refused;
  if (Code == foDelete) return DeleteTarget(target, RelPath);
  std::string line;
  int error = 0;
  std::string errorText;
  const bool ok = Transfer(Source, target, Code != foAdd, line, error, errorText);
  return FinishOperation(line, ok, error, errorText, RelPath);
}

bool THashSync::ApplyOperation(const std::string& RelPath, int Code) {
  return ApplyWith(FMasterDir + ToNativeRelPath(RelPath), RelPath, Code,
                   [&](const std::string&, const std::string&, bool, std::string& Line, int& ErrorCode,
                       std::string& ErrorText) {
                     TTransferResult done = TransferConcurrently(RelPath, Code, nullptr);
                     CompleteTransfer(RelPath, Code, done);
                     Line = std::move(done.Line);
                     ErrorCode = done.ErrorCode;
                     ErrorText = std::move(done.ErrorText);
                     return done.Ok;
                   });
}

THashSync::TTransferResult THashSync::TransferConcurrently(const std::string& RelPath, int Code,
                                                           TTransferBatch*) {
  TTransferResult done;
  done.Ok = CopyOne(FMasterDir + ToNativeRelPath(RelPath), TargetPathOf(RelPath), RelPath, Code != foAdd,
                    done.Line, done.ErrorCode);
  return done;
}

void THashSync::CompleteTransfer(const std::string& RelPath, int Code, TTransferResult& Result) {
  if (Result.Ok) return;
  std::string source = FMasterDir + ToNativeRelPath(RelPath);
  RetryAfterBackup(source, TargetPathOf(RelPath), RelPath, Code != foAdd, Result.ErrorCode);
  Result.Ok = Result.ErrorCode == 0;
  if (Result.ErrorCode == kErrSourceChanged) Result.ErrorText = Format(kErrSourceChangedText, {source});
}

thread_local THashSync::TDirReuse* THashSync::sDirReuse = nullptr;

THashSync::TDirReuse::TDirReuse() : FOuter(sDirReuse) { sDirReuse = this; }

THashSync::TDirReuse::~TDirReuse() { sDirReuse = FOuter; }

const TFileHandle* THashSync::CopyTargetDir(std::string_view RelPath, TTargetEntry& Entry) {
  std::string native = ToNativeRelPath(RelPath);
  std::size_t slash = native.rfind('/');
  std::string_view relDir =
      slash == std::string::npos ? std::string_view() : std::string_view(native).substr(0, slash);
  Entry.Name = native.substr(slash == std::string::npos ? 0 : slash + 1);
  TDirReuse* reuse = sDirReuse;
  if (reuse && reuse->FHandle.Valid() && reuse->FRelDir == relDir && !Entry.Name.empty() &&
      Entry.Name != "." && Entry.Name != "..")
    return &reuse->FHandle;
  Entry = ResolveTarget(RelPath, true);
  if (!Entry.Dir.Valid()) return nullptr;
  if (!reuse) return &Entry.Dir;
  reuse->FRelDir.assign(relDir);
  reuse->FHandle = std::move(Entry.Dir);
  return &reuse->FHandle;
}

bool THashSync::CopyOne(const std::string& Source, const std::string& Target, const std::string& RelPath,
                        bool Changed, std::string& Line, int& ErrorCode) {
  Line = Format(Changed ? kLineChange : kLineAdd, {Source, Target});
  TTargetEntry entry;
  const TFileHandle* dir = CopyTargetDir(RelPath, entry);
  if (!dir) {
    ErrorCode = LastOSError();
    return false;
  }
  if (Changed && FSelfInTarget && Target == ExecutablePath())
    RenameEntry(*dir, entry.Name,
                entry.Name + std::string(kBackupSuffix));  // outcome not checked: the copy decides
  if (Changed && FForceCopy && IsEntryReadOnly(*dir, entry.Name)) {
    ResetEntryReadOnly(*dir, entry.Name);
    Line.append(kAttrReset);
  }
  ErrorCode = CopyInto(Source, *dir, entry.Name, Changed);
  // A directory where the master has a file: the deletes before this add
  // emptied it (Apply orders them so). One that still holds anything stays,
  // and the add fails.
  if (ErrorCode != 0 && !Changed && IsTargetDir(*dir, entry.Name))
    ErrorCode = RemoveEmptyDirTree(RelPath) ? CopyInto(Source, *dir, entry.Name, Changed) : ENOTEMPTY;
  return ErrorCode == 0;
}

int THashSync::CopyInto(const std::string& Source, const TFileHandle& Dir, const std::string& Name,
                        bool Changed) const {
  return CopyFileAtomic(Source, Dir, Name, Changed ? TCopyMode::cmReplace : TCopyMode::cmNoReplace,
                        FDurableCopies ? TCopyFlush::cfDurable : TCopyFlush::cfNone);
}

void THashSync::RetryAfterBackup(const std::string& Source, const std::string& Target,
                                 const std::string& RelPath, bool Changed, int& ErrorCode) {
  // A source that changed during the copy is not the target's doing: moving
  // the target aside would not help.
  if (ErrorCode == 0 || ErrorCode == kErrSourceChanged || FErrorMode != emBackup || !SourceReadable(Source))
    return;
  TTargetEntry entry = ResolveTarget(RelPath, false);
  if (!entry.Dir.Valid()) return;
  std::string saved = FPendingDeletes;
  if (!BackupFile(Target)) return;
  ErrorCode = CopyInto(Source, entry.Dir, entry.Name, Changed);
  if (ErrorCode != 0 && RenameEntry(entry.Dir, entry.Name + std::string(kBackupSuffix), entry.Name)) {
    // The retry failed too: the file goes back where it was, so the pending
    // deletion of "del" cannot remove the only copy.
    std::lock_guard<std::mutex> lock(FBackupLock);
    FPendingDeletes = saved;
  }
}

bool THashSync::IsTargetDir(const TFileHandle& Dir, const std::string& Name) {
  TFileInfo info;
  return Dir.Valid() && GetEntryInfo(Dir, Name, info) && info.Directory;
}

bool THashSync::RemoveEmptyDirTree(const std::string& RelPath) {
  TTargetEntry entry = ResolveTarget(RelPath, false);
  if (!IsTargetDir(entry.Dir, entry.Name)) return false;
  {
    TDirEnum children(TargetPathOf(RelPath), false);
    TDirEntry child;
    while (children.Next(child))
      if (!RemoveEmptyDirTree(RelPath + "\\" + child.Name)) return false;
  }
  return RemoveDirEntry(entry.Dir, entry.Name);
}

bool THashSync::BackupFile(const std::string& Target) {
  std::string backup = Target + std::string(kBackupSuffix);
  if (!StartsWith(backup, FTargetDir)) return false;
  std::string rel = ToListRelPath(std::string_view(backup).substr(FTargetDir.size()));
  // "del" is ";"-separated and could not hold this name.
  if (rel.find(';') != std::string::npos) return false;
  TTargetEntry entry = ResolveTarget(Target.substr(FTargetDir.size()), false);
  // A directory is no backup: "del" deletes files only, and would leave it.
  if (IsTargetDir(entry.Dir, entry.Name) ||
      !RenameEntry(entry.Dir, entry.Name, entry.Name + std::string(kBackupSuffix)))
    return false;
  std::lock_guard<std::mutex> lock(FBackupLock);
  AppendWithSep(FPendingDeletes, rel, ";");
  FModified = true;
  return true;
}

}  // namespace orvex
