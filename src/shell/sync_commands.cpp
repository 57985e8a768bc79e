#include "shell/sync_commands.h"

#include <exception>
#include <functional>
#include <iostream>
#include <memory>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "shell/app_state.h"
#include "shell/job_control.h"
#include "shell/terminal_front.h"
#include "sync/change_list.h"
#include "sync/descriptor.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// The value of Name, taken out of Params so that it never reaches the
// settings; empty when absent.
std::string TakeParam(TBatchContext& Context, std::string_view Name) {
  return Context.Params ? ExtractValue(*Context.Params, Name) : std::string();
}

// The path of -diff that stands for standard output: a dry run.
constexpr std::string_view kDiffToStdout = "-";

TBatchFrontWrapper& FrontWrapper() {
  static TBatchFrontWrapper wrapper;
  return wrapper;
}

// The job's front: the terminal front, or what the wrapper makes of it.
ISyncFrontPtr JobFront(const std::shared_ptr<TTerminalFront>& Front) {
  return FrontWrapper() ? FrontWrapper()(Front) : Front;
}

std::shared_ptr<TTerminalFront> MakeFront(TBatchContext& Context) {
  TTerminalStreams streams = TTerminalStreams::Standard();
  if (Context.Out) streams.Out = Context.Out;
  if (Context.Err) streams.Err = Context.Err;
  // Streams that are not the process's own are no terminal.
  if (Context.Out && Context.Out != &std::cout) streams.OutIsTerminal = false;
  if (Context.Err && Context.Err != &std::cerr) streams.ErrIsTerminal = false;
  // A one-run option (kRunOnlyKeys): LoadJob never merges it.
  streams.ShowResults = !Context.Params || Context.Params->Values(kKeyQuiet) != "1";
  return std::make_shared<TTerminalFront>(streams, [] { return Quiet; });
}

// What the prologue of a batch command gives it.
struct TBatchJob {
  std::shared_ptr<TTerminalFront> Front;
  TJobControl& Job;
};

// The prologue of every batch command: the terminal front, the job (kept by
// Context until the dispatcher has reported the outcome) and its descriptor
// loaded with the command line's settings. BeforeLoad sets up the job first
// (a dry run must be known before anything is written).
TBatchJob LoadBatchJob(TBatchContext& Context, const std::function<void(TJobControl&)>& BeforeLoad = {}) {
  auto front = MakeFront(Context);
  auto job = std::make_shared<TJobControl>(JobFront(front));
  Context.Job = job;
  if (BeforeLoad) BeforeLoad(*job);
  job->LoadJob(Context.Descriptor, Context.Params);
  return {front, *job};
}

// Deletes a change set and its list when the scope ends: it is used up once
// the run has begun to apply it, or ended without failure. A file that is no
// change set, or a run that failed before its first file operation, keeps
// both files for another try.
class TChangeSetCleanup {
 public:
  // Job, not its sync job: the resume may replace that (EnsureJobKind).
  TChangeSetCleanup(std::string DiffFile, TJobControl& Job)
      : FDiffFile(std::move(DiffFile)), FJob(Job), FExceptions(std::uncaught_exceptions()) {}
  ~TChangeSetCleanup() {
    if (std::uncaught_exceptions() > FExceptions && !FJob.Sync().ApplyStarted()) return;
    DeleteFile(FDiffFile);
    DeleteFile(TJobControl::ListFileOf(FDiffFile));
  }
  TChangeSetCleanup(const TChangeSetCleanup&) = delete;
  TChangeSetCleanup& operator=(const TChangeSetCleanup&) = delete;

 private:
  std::string FDiffFile;
  TJobControl& FJob;
  int FExceptions;
};

std::ostream& OutOf(TBatchContext& Context) { return Context.Out ? *Context.Out : std::cout; }

// Under policy 0 a failed operation is reported and the run goes on to its
// end; failures are what that policy accepts, so the follow-up still starts,
// but the exit code tells a script that the target differs from its master.
void FinishRun(TBatchContext& Context, TJobControl& Job, ISyncFront& Front) {
  int failed = Job.Sync().FailedCount();
  if (failed > 0) {
    ReportBatchError(Context, Exception(Format(kTextOperationsFailed, {failed})));
    Context.ExitCode = kExitOperationsFailed;
  }
  StartFollowUp(Context, Front);
}

void SyncCommand(TBatchContext& Context) {
  auto [front, job] = LoadBatchJob(Context);
  job.StartSync();
  FinishRun(Context, job, *front);
}

void ResumeCommand(TBatchContext& Context) {
  std::string diff = TakeParam(Context, "diff");
  auto [front, job] = LoadBatchJob(Context);
  // Options given to a resume govern it but are never written back.
  job.Sync().SetModified(false);
  if (diff.empty()) throw Exception(kTextNoDiffOption);
  {
    TChangeSetCleanup cleanup(diff, job);
    job.ResumeSync(diff);
  }
  FinishRun(Context, job, *front);
}

void BuildCommand(TBatchContext& Context) {
  auto [front, job] = LoadBatchJob(Context);
  std::string path = job.BuildList();
  front->Notify(Format(kTextListRebuilt, {path}), mkInfo);
  StartFollowUp(Context, *front);
}

void CheckCommand(TBatchContext& Context) {
  // diff and cmp answer so: 1 is "differs", trouble is 2.
  Context.FailureExitCode = kExitTrouble;
  bool scanNew = TakeParam(Context, "new") == "1";
  auto [front, job] = LoadBatchJob(Context);
  auto result = job.CheckList(scanNew);
  OutOf(Context) << ToLineFeeds(result.Text) << "\n" << std::flush;
  // A difference is the answer, not an error: no message, no follow-up.
  if (result.Differs) {
    Context.ExitCode = kExitDiffers;
    return;
  }
  StartFollowUp(Context, *front);
}

void PrepareCommand(TBatchContext& Context) {
  std::string diff = TakeParam(Context, "diff");
  // Refused before the descriptor is loaded, so that nothing is written.
  if (diff.empty()) throw Exception(kTextNoDiffOption);
  const bool dryRun = diff == kDiffToStdout;
  auto [front, job] = LoadBatchJob(Context, [dryRun](TJobControl& Job) { Job.Sync().SetDryRun(dryRun); });
  if (dryRun) {
    // A dry run: what a sync would do, on standard output; no file written.
    job.CompareOnly([&](const TStringList& Changes, int RefCount, std::string_view) {
      TStringList copy = Changes;
      OutOf(Context) << ToLineFeeds(ChangeSummary(copy, RefCount)) << "\n" << std::flush;
      return true;
    });
  } else {
    std::string diffPath = ExpandFileName(diff);
    job.PrepareSync([&](std::string& DiffFile, std::string& ListFile) {
      DiffFile = diffPath;
      ListFile = TJobControl::ListFileOf(diffPath);
      return true;
    });
  }
  StartFollowUp(Context, *front);
}

}  // namespace

void SetBatchFrontWrapper(TBatchFrontWrapper Wrapper) { FrontWrapper() = std::move(Wrapper); }

void AddSyncCommands(TBatchTable& Table) {
  Table.Add("sync", SyncCommand);
  Table.Add("resume", ResumeCommand);
  Table.Add("build", BuildCommand);
  Table.Add("check", CheckCommand);
  Table.Add("prepare", PrepareCommand);
}

}  // namespace orvex
