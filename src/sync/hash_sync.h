#pragma once
// THashSync: one sync job, the central object of the program.
//
// It holds the job's settings (name=value lines) with the typed fields that
// mirror them, the file filter of the target tree, the front it reports
// through, and, while a run is under way, the hash lists of master and
// target. Front ends create one job, load a descriptor into it and call its
// run sequences (RebuildList, CheckList, Compare, Apply, Synchronize). The
// server-backed job (TServSync) derives from it and overrides GetFileList,
// PrepareSource and ApplyOperation.
//
// Errors are orvex::Exception (or EOSError) carrying the user's text; a
// front cancels a run by throwing (EAbort) from Notify, Progress or Request.
// Every run sequence releases the lists (FreeLists) on success and failure.
// A job is used from one thread only, with one exception: while Apply runs
// with ParallelOperations() > 1, TransferConcurrently runs on the apply
// pool's workers (and BackupFile may be called from there). Every report
// (Notify, Progress, log lines) stays on the job's thread, in list order.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "catalogue/file_filter.h"
#include "catalogue/left_out.h"
#include "platform/beneath_dir.h"
#include "sync/code_page.h"
#include "sync/descriptor.h"
#include "sync/hash_list.h"
#include "sync/sync_front.h"
#include "util/string_list.h"

namespace orvex {

// How MergeSettings takes another settings list.
enum class TMergeMode {
  Priority,  // the master's settings: taken only when their priority is higher
  Override,  // command-line options: every differing value replaces the own
};

// The most copies a parallel apply runs at once: beyond this the disk, not
// the cores, sets the pace.
inline constexpr int kMaxApplyWorkers = 8;

class THashSync {
 public:
  // A job without a front reports through a new TDefSyncFront.
  explicit THashSync(ISyncFrontPtr Front = nullptr);
  // Saves modified settings (FlushSettings); any failure there is swallowed.
  virtual ~THashSync();
  THashSync(const THashSync&) = delete;
  THashSync& operator=(const THashSync&) = delete;

  // --- The seven virtual operations, in slot order. ---

  // Takes Source's settings (run settings too), descriptor path and kind,
  // front and dry-run flag, and re-reads the typed fields (which purges
  // pending deletions and may set FModified).
  // Lists, directories and counters are not copied.
  virtual void Assign(const THashSync& Source);
  // The list lines of the target tree (Dir empty) or of the master directory
  // Dir, as one text: the list file's text while it is fresh (its line ends
  // as stored), else the scanned lines, each followed by CR LF; the target's
  // list is stored when rebuilt or when "listlive" allows. Throws on a
  // missing target directory.
  virtual std::string GetFileList(bool Rebuild, const std::string& Dir);
  // Resolves FMasterDir and FTargetDir and merges the master's settings when
  // its copy of the descriptor has the higher priority.
  virtual void PrepareSource();
  // PrepareSource, then FSourceLines, FSourceList and FTargetList. When the
  // target's list text equals the master's byte for byte, the change list is
  // empty by construction: neither text is parsed, FSourceList and
  // FTargetList stay absent and ListsEqual() is true.
  virtual void BuildLists();
  // Releases FSourceList, FTargetList and FSourceLines; safe when absent.
  virtual void FreeLists();
  // Carries out one change-list entry; false when it failed under policy 0.
  // Throws (EOSError or Exception) when it failed under any other policy.
  virtual bool ApplyOperation(const std::string& RelPath, int Code);
  // Stores the master's list lines as the target's list file.
  virtual void CommitList();

  // --- Settings and descriptor. ---

  // Opens a descriptor (".ini", ".sfv"), or takes any other file as the
  // job's list file (kind dkNone). A missing descriptor opens with defaults.
  // A relative FileName is made absolute against the current directory.
  void LoadDescriptor(const std::string& FileName);
  // Writes the settings into FileName, which becomes the descriptor. Throws
  // "Не известный тип описателя" for an extension other than .ini and .sfv.
  void SaveDescriptor(const std::string& FileName);
  // Sets the typed fields from Settings and makes it the job's FSettings.
  void ReadSettings(const TStringList& Settings);
  // Fills List with FSettings brought up to date from the typed fields.
  void WriteSettings(TStringList& List);
  // SaveDescriptor to FDescriptorFile when it is known and FModified is set.
  void FlushSettings();
  // Merges another settings list; returns true when FSettings changed
  // (meaningful in priority mode). In override mode the typed fields are not
  // re-read: the caller does that.
  bool MergeSettings(const TStringList& Settings, TMergeMode Mode);
  // Settings that govern the next runs only (options of kRunOnlyKeys): they
  // override FSettings where the job reads them and are never written back.
  void SetRunSettings(const TStringList& Settings) { FRunSettings = Settings; }
  const TStringList& RunSettings() const { return FRunSettings; }
  // The value of Name in the run settings when they name it, else in
  // FSettings.
  std::string RunValue(std::string_view Name) const;
  // Empty or "." gives the descriptor's directory; anything else unchanged.
  std::string ResolveDir(const std::string& Dir) const;
  void SetListName(const std::string& Name);
  // FListName made absolute against the target directory when it is
  // relative (with a directory part or without); an absolute one as it is.
  std::string ListPath() const;
  bool IsDescriptorInTarget() const;
  // Deletes the pending backups named in List (";"-separated, relative to the
  // target directory); List keeps the entries whose deletion failed. Returns
  // the number of entries dropped. Only relative ".bak" regular files are
  // ever deleted.
  int PurgePendingDeletes(std::string& List);

  // --- Text files, in the code page of the "codepage" setting. ---

  // The code page; throws Exception kErrBadCodePage for a bad value.
  TCodePage CodePage() const;
  // The whole file as UTF-8 (empty when missing). Throws EOSError when it
  // cannot be read.
  std::string ReadTextFile(const std::string& Path) const;
  // ReadTextFile of a list file, checked by CheckListText (a line longer
  // than kMaxListLine throws Exception naming it).
  std::string ReadListFile(const std::string& Path) const;
  // Writes list lines (a list file, a .list file): an entry whose name has
  // no form in the code page is left out and reported (ReportLeftOut); any
  // other such line throws Exception kErrNo1251Form and nothing is written.
  void SaveListFile(const std::string& Path, const TStringList& Lines);
  // SaveListFile of the lines of a list text; a text in the form Text()
  // writes goes to the file as it is (unless the code page is 1251).
  void SaveListText(const std::string& Path, std::string_view Text);
  // Takes the scanned Lines (names, or CSV lines for lkCSV) of the tree at
  // Root that a list in the code page could not hold out of Lines, each
  // reported as left out, so master and target lists leave out the same
  // names and no run copies them again and again.
  void DropNamesWithoutCodePageForm(const std::string& Root, TListKind Kind, TStringList& Lines);
  // Writes other text lines (a descriptor): any line that has no form in the
  // code page throws Exception kErrNo1251Form and nothing is written.
  void SaveTextFile(const std::string& Path, const TStringList& Lines);
  // Writes a prepared change set: the .diff file of Changes and the .list
  // file of the master's list lines SourceLines, entries without a form in
  // the code page left out and reported.
  void SaveChangeSet(const TStringList& Changes, std::string_view SourceLines, const std::string& DiffFile,
                     const std::string& ListFile);

  // --- Lists. ---

  TListKind GetListKind() const;
  std::unique_ptr<THashList> CreateHashList() const;
  // The list path with surrounding blanks removed; throws when a required name or file is missing or
  // the target directory does not exist.
  std::string ValidateListPath(bool MustExist, bool RequireName);
  // A copy of FFilter that leaves out the job's own list file, its marker and
  // the descriptor.
  TFileFilter GetScanFilter() const;
  // The list lines of the files Filter selects, or of Names when given. A
  // scan reports every name it leaves out (ReportLeftOut), among them those
  // whose line in the job's list form would read back as another name.
  std::unique_ptr<TStringList> BuildHashList(const TFileFilter& Filter, const TStringList* Names);
  // The target tree against its stored list: the change list (the caller
  // owns it) and, in Count, the stored list's entry count.
  std::unique_ptr<TStringList> CheckList(bool ScanNew, int& Count);
  // Takes the master's list lines from a ".list" file (resuming).
  void LoadSourceList(const std::string& FileName);

  // --- Applying. ---

  // Confirms the change list through the front and carries it out; returns
  // the number of successful operations, or -1 when the list was empty or
  // the user declined. A list the deletion guard refuses throws its text
  // before anything changes, unless the front asks a person (AsksUser), who
  // is then asked once more.
  int ApplyChanges(const TStringList& Changes, int RefCount);
  // Whether the last ApplyChanges reached its first file operation (the
  // target may have changed since).
  bool ApplyStarted() const { return FApplyStarted; }
  // Renames Target to Target + ".bak" and records it in "del". Safe from
  // the apply pool's workers.
  bool BackupFile(const std::string& Target);

  // --- Parallel apply: the hook for jobs whose transfers may overlap. ---

  // What one add or change did, before its result line is reported.
  struct TTransferResult {
    std::string Line;  // the result line without its result part
    bool Ok = false;
    int ErrorCode = 0;      // errno value when it failed
    std::string ErrorText;  // a text of its own, else the system's for ErrorCode
  };
  // How many adds and changes Apply may have under way at once. 1 carries
  // out every entry through ApplyOperation on the job's thread, one after the
  // other. More runs TransferConcurrently of independent adds and changes on
  // that many workers; deletes, refused paths and entries above or below one
  // under way wait until everything before them is reported, then run alone
  // through ApplyOperation. THashSync: WorkerThreads(), at most
  // kMaxApplyWorkers. A job that overrides ApplyOperation and returns more
  // than 1 here overrides TransferConcurrently (and CompleteTransfer) too:
  // the parallel loop calls those instead of ApplyOperation for the adds and
  // changes it runs at once.
  virtual int ParallelOperations() const;
  // The most consecutive entries one worker takes at once (THashSync: a
  // batch shares the directory's handle and lock). 1 gives every entry a
  // worker of its own, for transfers that wait on something other than the
  // directory. Fewer when the list is short, so that every worker has some.
  virtual std::size_t TransferBatchSize() const;
  // The fewest entries that are worth a worker of their own: a list shorter
  // than Workers times this runs on fewer workers (THashSync: 1, every worker
  // gets some).
  virtual std::size_t EntriesPerWorker() const { return 1; }
  // Whether a batch ends where its entries' directory changes (THashSync:
  // yes, for the directory's handle and lock).
  virtual bool BatchesKeepToOneDirectory() const { return true; }
  // What a job prepared for a whole batch at once (say, its files fetched
  // with one request), handed to each of its entries' TransferConcurrently
  // on the same worker and dropped when the batch ends.
  class TTransferBatch {
   public:
    virtual ~TTransferBatch() = default;
  };
  // On the worker, before the first of a batch's entries (RelPath, Code, in
  // list order) is transferred; what it throws fails the first entry.
  // THashSync: nothing (nullptr).
  virtual std::unique_ptr<TTransferBatch> BeginTransferBatch(
      const std::vector<std::pair<std::string, int>>& Entries);
  // The part of the add or change RelPath (Code foAdd or foChange) that may
  // run on a worker: it brings the master file to the target entry (making
  // missing directories), touches nothing else of the target, reports nothing
  // and changes no field of the job but through BackupFile. What it throws
  // reaches the job's thread when the entry's turn to be reported comes.
  // Batch: what BeginTransferBatch gave for the entry's batch (nullptr when
  // the entry runs alone).
  virtual TTransferResult TransferConcurrently(const std::string& RelPath, int Code, TTransferBatch* Batch);
  // On the job's thread, in list order, right before the entry's result line:
  // what a finished transfer may still need there (THashSync: policy 2's
  // backup and second copy after a failed one, the text of a source that
  // changed). Not called for entries finished after the run stopped.
  virtual void CompleteTransfer(const std::string& RelPath, int Code, TTransferResult& Result);
  // Whether CompleteTransfer may still mend a failed transfer (THashSync:
  // under policy 2). When it cannot and a failure stops the run, a worker
  // starts no later entry of its batch after one that failed.
  virtual bool CompletesFailedTransfers() const;

  // --- Reporting. ---

  void SetFront(ISyncFrontPtr Front);
  // Reports a name that a list of this job leaves out (Path: the full native
  // path) through the front, as one mkLeftOut line.
  void ReportLeftOut(const std::string& Path, TLeftOutReason Reason, bool IsDir = false);
  void Notify(std::string_view Text, std::int32_t Kind);
  void NotifyFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args, std::int32_t Kind);
  bool Request(const std::string& Title, const std::string& Text);

  // --- Run sequences. ---

  // Rebuilds and stores the target's list file.
  void RebuildList();
  // The change list master -> target (the caller owns it); the lists stay
  // held until FreeLists so that FSourceLines can be saved beside a .diff.
  std::unique_ptr<TStringList> Compare();
  // ApplyChanges, FlushSettings, FreeLists (FreeLists also on failure).
  void Apply(const TStringList& Changes, int RefCount);
  // Compare and Apply.
  void Synchronize();

  // --- Read access for front ends. ---

  const ISyncFrontPtr& Front() const { return FFront; }
  TStringList& Settings() { return FSettings; }
  const TStringList& Settings() const { return FSettings; }
  TFileFilter& Filter() { return FFilter; }
  const TFileFilter& Filter() const { return FFilter; }
  const std::string& ListName() const { return FListName; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  // A dry run (prepare -diff -) builds and compares lists as a sync would,
  // but stores no list file and never writes the descriptor.
  void SetDryRun(bool Value) { FDryRun = Value; }
  int DescriptorKind() const { return FDescriptorKind; }
  const std::string& DescriptorFile() const { return FDescriptorFile; }
  const std::string& MasterDir() const { return FMasterDir; }
  const std::string& TargetDir() const { return FTargetDir; }
  const std::string& PendingDeletes() const { return FPendingDeletes; }
  double ListLive() const { return FListLive; }
  int FailedCount() const { return FFailedCount; }
  std::uint8_t ErrorMode() const { return FErrorMode; }
  bool ForceCopy() const { return FForceCopy; }
  // The master's list text of the current run, absent between runs.
  const std::string* SourceLines() const { return FSourceLines.get(); }
  // The number of lines of SourceLines (0 when absent).
  int SourceLineCount() const { return FSourceLines ? LineCount(*FSourceLines) : 0; }
  // The last BuildLists found the two list texts equal (see BuildLists).
  bool ListsEqual() const { return FListsEqual; }
  const THashList* SourceList() const { return FSourceList.get(); }
  const THashList* TargetList() const { return FTargetList.get(); }

  // Path of the stale-list marker of a list file (Path + ".dirty"): there
  // while a sync changes the target, so that no one trusts the list then.
  static std::string DirtyMarkerPath(const std::string& ListPath);

 protected:
  // Adds to Temps (full paths) the temporary files in the folder of the
  // target's list file, where a killed run's list write leaves one: the walk
  // may not enter that folder (recurse=0, an excluded folder).
  void AddListDirTemps(std::vector<std::string>& Temps) const;
  // Deletes the temporary files a scan of the target at Root found (full
  // paths below Root), each resolved beneath Root.
  void RemoveTargetTemps(const std::string& Root, const std::vector<std::string>& Temps);
  // Whether a list text of Kind yields at least one entry.
  static bool ListHasEntries(TListKind Kind, std::string_view Text);
  // Whether the list file at Path can be used instead of a scan.
  bool IsListFresh(const std::string& Path, bool ForMaster) const;
  // FTargetDir + RelPath as a native path.
  std::string TargetPathOf(std::string_view RelPath) const;
  // Why Changes may not be applied under the deletion guard; empty when they
  // may. Throws for a "maxdelete" value that does not parse.
  std::string DeleteGuardViolation(const TStringList& Changes) const;
  // After a clean apply: removes the target's directories that the deletes of
  // Changes emptied and the master has no entry below, one result line each.
  // Failures are reported, never raised.
  void RemoveEmptiedDirs(const TStringList& Changes);
  // Before the files of a concurrent apply: makes, in list order, the
  // missing directories of Changes' adds (those that will not be refused).
  // A directory that cannot be made is left to its entries, which fail as
  // they would without this.
  void MakeAddedDirs(const TStringList& Changes);
  // Takes out of List the keys the job's filter excludes.
  void RemoveFilteredKeys(THashList& List) const;
  // Leaves out of FSourceList, and of Target when given, the keys a walk
  // would not list (RemoveUnlistableKeys), each master's one reported, and
  // takes their lines out of FSourceLines.
  void LeaveOutUnlistableKeys(THashList* Target);
  // Where a change-list entry lands: a handle on its directory, resolved
  // beneath FTargetDir without following links out, and its name there.
  struct TTargetEntry {
    TFileHandle Dir;
    std::string Name;
  };
  // Resolves RelPath ("\" or "/" between components) beneath the target;
  // CreateDirs makes missing directories. An invalid Dir (errno kept,
  // kErrPathLeadsOut for a path that leads out through a link) on failure.
  TTargetEntry ResolveTarget(std::string_view RelPath, bool CreateDirs);
  // The directory of RelPath's entry for a copy into it (missing directories
  // made), Entry.Name its name: the handle a TDirReuse on this thread keeps
  // when it is that directory, else a new one (kept there for the next
  // copy, or in Entry.Dir without one). Null (errno kept) on failure.
  const TFileHandle* CopyTargetDir(std::string_view RelPath, TTargetEntry& Entry);
  // The result line and error of one operation, as ApplyOperation reports
  // it; a path that leads out through a link gets its own text.
  bool FinishOperation(std::string Line, bool Ok, int ErrorCode, const std::string& ErrorText,
                       std::string_view RelPath);
  // The result line itself: Line with the outcome appended, as mkFileOp.
  void NotifyResultLine(std::string Line, bool Ok);
  // True when RelPath names one of the job's own files in the target: the
  // descriptor, the list file, its marker, or a temporary file of ours.
  bool IsOwnFile(std::string_view RelPath);
  // How one file comes to the target: copied (CopyOne) or fetched from the
  // server (TServSync). Sets Line and ErrorCode, and ErrorText when it has a
  // text of its own; true on success.
  using TTransfer = std::function<bool(const std::string& Source, const std::string& Target, bool Changed,
                                       std::string& Line, int& ErrorCode, std::string& ErrorText)>;
  // What both ApplyOperations do with the entry RelPath of code Code whose
  // master file is Source: refuse it (RefusePath), delete (DeleteTarget) or
  // Transfer it, and report the result line (FinishOperation). Returns what
  // ApplyOperation returns.
  bool ApplyWith(const std::string& Source, const std::string& RelPath, int Code, const TTransfer& Transfer);
  // True when RelPath is refused before anything is touched (it leads out
  // of the target, or names one of the job's own files); Result is then
  // what ApplyOperation returns (after FinishOperation reported it).
  bool RefusePath(const std::string& Source, const std::string& Target, const std::string& RelPath, int Code,
                  bool& Result);
  // The delete step of both ApplyOperations: removes the entry itself (a
  // link, never what it names) and reports its result line for Target; an
  // entry already gone is a success. Returns what ApplyOperation returns.
  bool DeleteTarget(const std::string& Target, const std::string& RelPath);
  // While one lives on a thread, CopyOne there keeps the handle of the
  // directory it copied into for the next copy into the same directory. For
  // the span of one batch of the parallel apply: its entries share a
  // directory, and no delete runs meanwhile that could replace it.
  class TDirReuse {
   public:
    TDirReuse();
    ~TDirReuse();
    TDirReuse(const TDirReuse&) = delete;
    TDirReuse& operator=(const TDirReuse&) = delete;

   private:
    friend class THashSync;
    std::string FRelDir;
    TFileHandle FHandle;
    TDirReuse* FOuter;
  };
  // Whether the entry Name of Dir is a directory itself (not a link to one).
  static bool IsTargetDir(const TFileHandle& Dir, const std::string& Name);
  // Removes the target's directory RelPath when it holds nothing but empty
  // directories; false (and nothing removed that held anything) otherwise.
  bool RemoveEmptyDirTree(const std::string& RelPath);
  // The copy step of ApplyOperation; sets Line and ErrorCode. Runs on the
  // workers too: it resolves, resets and copies the one entry only.
  bool CopyOne(const std::string& Source, const std::string& Target, const std::string& RelPath, bool Changed,
               std::string& Line, int& ErrorCode);
  // One atomic copy of Source to the entry Name of Dir, replacing a file
  // there when Changed, durable when the job asks for it; 0 or the errno.
  int CopyInto(const std::string& Source, const TFileHandle& Dir, const std::string& Name,
               bool Changed) const;
  // Policy 2's second chance for the failed copy of Source to Target: the
  // target moved aside (BackupFile) and the copy tried once more; a second
  // failure puts the old file back. Sets ErrorCode.
  void RetryAfterBackup(const std::string& Source, const std::string& Target, const std::string& RelPath,
                        bool Changed, int& ErrorCode);
  // The loops of ApplyChanges: one entry after the other, or on a pool of
  // Workers; each returns the number of successful operations and counts the
  // failed ones in FFailedCount.
  int ApplyInTurn(const TStringList& Changes);
  int ApplyConcurrently(const TStringList& Changes, int Workers);
  // Whether the entry must wait for all before it and run by itself:
  // anything but an add or change, a path that will be refused, and the
  // running program's own file, which is moved aside first.
  bool RunsAlone(const std::string& RelPath, int Code);
  // The text a failed operation is reported or thrown with.
  std::string OperationErrorText(int ErrorCode, const std::string& ErrorText, std::string_view RelPath) const;

  TStringList FWorkList;
  TStringList FSettings;
  TStringList FRunSettings;
  std::string FListName;
  ISyncFrontPtr FFront;
  bool FModified = false;
  int FDescriptorKind = dkIni;
  TFileFilter FFilter;
  std::string FDescriptorFile;
  std::string FMasterDir;
  std::string FTargetDir;
  std::string FPendingDeletes;
  double FListLive = -1;
  int FFailedCount = 0;
  std::unique_ptr<THashList> FSourceList;
  std::unique_ptr<THashList> FTargetList;
  // The master's list lines as obtained, one text, shared with FSourceList.
  std::shared_ptr<const std::string> FSourceLines;
  bool FListsEqual = false;
  std::uint8_t FErrorMode = emBackup;
  bool FForceCopy = true;
  // "fsync": each copy is synced to the disk before it is moved into place.
  bool FDurableCopies = false;
  bool FSelfInTarget = false;
  bool FDryRun = false;
  bool FApplyStarted = false;
  // The target directory every operation resolves beneath, opened on first
  // use for the current FTargetDir. Workers only read it: the parallel loop
  // opens it before it starts them.
  TBeneathDir FTargetRoot;
  // The TDirReuse of this thread, if any.
  static thread_local TDirReuse* sDirReuse;
  // Guards FPendingDeletes and FModified in BackupFile.
  std::mutex FBackupLock;
};

}  // namespace orvex
