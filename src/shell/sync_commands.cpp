#include "shell/sync_commands.h"

#include <iostream>
#include <memory>

#include "platform/file_system.h"
#include "platform/terminal.h"
#include "shell/app_state.h"
#include "shell/job_control.h"
#include "shell/terminal_front.h"
#include "util/exceptions.h"
#include "util/format.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// The value of Name, taken out of Params so that it never reaches the
// settings; empty when absent.
std::string TakeParam(TBatchContext& Context, std::string_view Name) {
  return Context.Params ? ExtractValue(*Context.Params, Name) : std::string();
}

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
  return std::make_shared<TTerminalFront>(streams, [] { return Quiet; });
}

// Under policy 0 a failed operation is reported and the run goes on; the
// command still must not end as a success, or a script would take a target
// that differs from its master for a good one.
void CheckFailures(TJobControl& Job) {
  if (Job.Sync().FailedCount() > 0) throw Exception(Format(kTextOperationsFailed, {Job.Sync().FailedCount()}));
}

void SyncCommand(TBatchContext& Context) {
  auto front = MakeFront(Context);
  TJobControl job(JobFront(front));
  job.LoadJob(Context.Descriptor, Context.Params);
  job.StartSync();
  CheckFailures(job);
  StartFollowUp(Context, *front);
}

void ResumeCommand(TBatchContext& Context) {
  std::string diff = TakeParam(Context, "diff");
  auto front = MakeFront(Context);
  TJobControl job(JobFront(front));
  job.LoadJob(Context.Descriptor, Context.Params);
  // Options given to a resume govern it but are never written back.
  job.Sync().SetModified(false);
  try {
    if (diff.empty()) throw Exception(std::string(kTextNoDiffOption));
    job.ResumeSync(diff);
  } catch (...) {
    if (!diff.empty()) {
      DeleteFile(diff);
      DeleteFile(TJobControl::ListFileOf(diff));
    }
    throw;
  }
  DeleteFile(diff);
  DeleteFile(TJobControl::ListFileOf(diff));
  CheckFailures(job);
  StartFollowUp(Context, *front);
}

void BuildCommand(TBatchContext& Context) {
  auto front = MakeFront(Context);
  TJobControl job(JobFront(front));
  job.LoadJob(Context.Descriptor, Context.Params);
  std::string path = job.BuildList();
  front->Notify(Format(kTextListRebuilt, {path}), mkInfo);
  StartFollowUp(Context, *front);
}

void CheckCommand(TBatchContext& Context) {
  bool scanNew = TakeParam(Context, "new") == "1";
  auto front = MakeFront(Context);
  TJobControl job(JobFront(front));
  job.LoadJob(Context.Descriptor, Context.Params);
  auto result = job.CheckList(scanNew);
  std::ostream& out = Context.Out ? *Context.Out : std::cout;
  out << result.Text << "\n" << std::flush;
  // A difference is the answer, not an error: exit code 1 without a message.
  if (result.Differs) throw EAbort();
  StartFollowUp(Context, *front);
}

void PrepareCommand(TBatchContext& Context) {
  std::string diff = TakeParam(Context, "diff");
  auto front = MakeFront(Context);
  TJobControl job(JobFront(front));
  job.LoadJob(Context.Descriptor, Context.Params);
  if (diff.empty()) throw Exception(std::string(kTextNoDiffOption));
  std::string diffPath = ExpandFileName(diff);
  job.PrepareSync([&](std::string& DiffFile, std::string& ListFile) {
    DiffFile = diffPath;
    ListFile = TJobControl::ListFileOf(diffPath);
    return true;
  });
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
