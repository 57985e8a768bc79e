#pragma once
// TJobControl: the job-driving operations that the batch commands and the
// main window share, in a class without widgets. The window (src/ui)
// derives from it and refreshes its controls in UpdateFields; batch mode
// uses it as it is.
//
// It owns the one current job (FSync), created with the front given to the
// constructor; EnsureJobKind is the only place that replaces it, carrying
// settings, descriptor and front over. Every operation lets the job's errors
// propagate (orvex::Exception, EOSError, EAbort for a cancel); the task
// opened by StartSync, ResumeSync, BuildList, CheckList and CompareOnly is
// ended in every case. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sync/hash_sync.h"
#include "sync/sync_front.h"
#include "util/string_list.h"

namespace orvex {

class TJobControl {
 public:
  // Creates the job with Front (a TDefSyncFront when none is given) and
  // deletes the executable's ".bak" (DeleteExecutableBackup).
  explicit TJobControl(ISyncFrontPtr Front = nullptr);
  // Destroys the job, which writes a modified descriptor back (errors there
  // are ignored).
  virtual ~TJobControl();
  TJobControl(const TJobControl&) = delete;
  TJobControl& operator=(const TJobControl&) = delete;

  // The current job; valid until the next EnsureJobKind.
  THashSync& Sync() { return *FSync; }
  const THashSync& Sync() const { return *FSync; }

  // Deletes the executable's ".bak", left by a sync that replaced the
  // running program; a missing file is no error.
  static void DeleteExecutableBackup();

  // Loads FileName (when not empty) into the job and merges Params (when
  // given) in override mode; the typed fields then follow the merged
  // settings, so options govern the run they are given to. Options of
  // kRunOnlyKeys become the job's run settings instead, never written back. A "verbose"
  // setting of "1" switches Quiet off. Then UpdateFields.
  void LoadJob(const std::string& FileName, const TStringList* Params);
  // Makes the job plain or server-backed as its "server" setting demands.
  // On failure the old job stays, unchanged.
  void EnsureJobKind();
  // A full sync of the current job as one task.
  void StartSync();
  // Applies a prepared change set (DiffFile and the ".list" beside it) as
  // one task. The files are left in place.
  void ResumeSync(const std::string& DiffFile);

  // Rebuilds and stores the target's list file as one task (the window's
  // "Создать"); returns the list path.
  std::string BuildList();

  struct TCheckResult {
    std::string Text;      // the change summary and the processing time line
    bool Differs = false;  // some file was added, deleted or changed
    std::int64_t ElapsedMs = 0;
  };
  // Checks the target tree against its list file as one task (the window's
  // "Проверить").
  TCheckResult CheckList(bool ScanNew);

  // Computes the changes of a sync without applying them, as one task: with
  // no differences reports the no-changes text (mkInfo) and returns false.
  // Otherwise returns what UseChanges returns, given the change list, the
  // number of entries of the target's list (for ChangeSummary) and the
  // master's list lines.
  using TUseChanges =
      std::function<bool(const TStringList& Changes, int RefCount, std::string_view SourceLines)>;
  bool CompareOnly(const TUseChanges& UseChanges);

  // Computes the changes now to apply them later (the window's
  // "Подготовить..."): CompareOnly, then ChooseFiles names the .diff and
  // .list files (false: cancelled, nothing written); the change list and
  // the master's list lines are written there and true is returned.
  using TChooseFiles = std::function<bool(std::string& DiffFile, std::string& ListFile)>;
  bool PrepareSync(const TChooseFiles& ChooseFiles);

  // The ".list" file of a change set: DiffFile with its extension replaced.
  static std::string ListFileOf(const std::string& DiffFile);

 protected:
  // Refreshes whatever shows the job (the window's controls); nothing here.
  virtual void UpdateFields() {}

  // Reports through the job's front.
  void Notify(std::string_view Text, std::int32_t Kind);
  void BeginTask(const std::string& Title) { Notify(Title, mkTask); }
  void EndTask() { Notify(std::string(), mkTask); }

  std::unique_ptr<THashSync> FSync;
};

}  // namespace orvex
