/*
 * Runs one batch command and turns its outcome into an exit code. MakeBatchContext gathers the
 * shell's globals and streams, RunBatch looks the command up in a TBatchTable and calls its
 * handler, and whatever the handler throws ends in ReportBatchError. Handlers report failure by
 * throwing, and pass results and the job through the context.
 */
#include "shell/batch.h"

#include <iostream>

#include "base/exceptions.h"
#include "base/format.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/shell_texts.h"
#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

void RunCommand(TBatchContext& Context) {
  // The follow-up option has no meaning for "run".
  StartProcessOrRaise(Context.Descriptor);
}

TBatchHandler Unavailable(const std::string& Name) {
  // The name is captured by value because the handler outlives this call. It throws only when the
  // command is run, so a known command is told apart from an unknown one.
  return [Name](TBatchContext&) { throw Exception(Format(kTextCommandUnavailable, {Name})); };
}

}  // namespace

void ReportBatchError(TBatchContext& Context, const std::exception& E) {
  // EAbort ends the command without a message, but RunBatch still returns the failure code.
  if (dynamic_cast<const EAbort*>(&E)) return;
  if (Context.AppException) {
    try {
      // If the handler returns, the error counts as reported and nothing is printed here.
      Context.AppException(E);
      return;
    } catch (...) {
      // A failing handler must not hide the error.
    }
  }
  BatchAppException(E, Context.Err ? *Context.Err : std::cerr);
}

void TBatchTable::Add(std::string Name, TBatchHandler Handler) {
  // A name that exists already gets the new handler in its old place, so a program can replace the
  // default "sync" without a second entry.
  for (auto& entry : FEntries) {
    if (SameTextLocale(entry.Name, Name)) {
      entry.Handler = std::move(Handler);
      return;
    }
  }
  FEntries.push_back({std::move(Name), std::move(Handler)});
}

// The pointer leads into FEntries and is good only until the next Add.
const TBatchHandler* TBatchTable::Find(std::string_view Name) const {
  for (const auto& entry : FEntries)
    if (SameTextLocale(entry.Name, Name)) return &entry.Handler;
  return nullptr;
}

std::vector<std::string> TBatchTable::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : FEntries) names.push_back(entry.Name);
  return names;
}

TBatchTable DefaultBatchCommands() {
  TBatchTable table;
  table.Add("run", RunCommand);
  table.Add("resume", Unavailable("resume"));
  table.Add("sync", Unavailable("sync"));
  return table;
}

TBatchContext MakeBatchContext() {
  TBatchContext context;
  context.Descriptor = Descriptor;
  context.Command = Command;
  context.Params = &Params;
  context.CommandLine = CurrentCommandLine();
  context.Out = &std::cout;
  context.Err = &std::cerr;
  return context;
}

int RunBatch(const TBatchTable& Commands, TBatchContext& Context) {
  TStringList localParams;
  if (!Context.Params) Context.Params = &localParams;
  Context.ExitCode = kExitSuccess;
  // Set before the handler runs, which may replace it with a more specific code.
  Context.FailureExitCode = kExitFailure;
  try {
    // The "run" option is moved out of Params, so the handler does not see it among its own;
    // StartFollowUp uses it later.
    int index = Context.Params->IndexOfName("run");
    Context.FollowUp.clear();
    if (index >= 0) {
      Context.FollowUp = Context.Params->ValueFromIndex(index);
      Context.Params->Delete(index);
    }
    const TBatchHandler* handler = Commands.Find(Context.Command);
    if (!handler) throw Exception(Format(kTextUnknownCommand, {Context.Command, Context.CommandLine}));
    (*handler)(Context);
    Context.Job.reset();
    return Context.ExitCode;
  } catch (const std::exception& e) {
    ReportBatchError(Context, e);
  } catch (...) {
    ReportBatchError(Context, Exception(kTextUnknownError));
  }
  // Released after the report, so an AppException handler can still reach the job.
  Context.Job.reset();
  return Context.FailureExitCode;
}

void StartProcessOrRaise(const std::string& CommandLine) {
  // A negative result means the process did not start; the command line goes into the error.
  if (RunProcess(CommandLine, kRunFlags) < 0) RaiseLastOSError(CommandLine);
}

void StartFollowUp(TBatchContext& Context, ISyncFront& Front) {
  if (Context.FollowUp.empty()) return;
  Front.Notify(std::string(kTextRunProcess) + Context.FollowUp, kLogNote);
  StartProcessOrRaise(Context.FollowUp);
}

std::string ExceptionMessage(const std::exception& E) {
  // Exception carries its own message; other types have only what().
  if (auto* e = dynamic_cast<const Exception*>(&E)) return e->Message();
  return E.what();
}

void BatchAppException(const std::exception& E, std::ostream& Err) {
  // Checked again because this function can be called without ReportBatchError.
  if (dynamic_cast<const EAbort*>(&E)) return;
  std::string message = ExceptionMessage(E);
  LogFmt(kTextAppError, {message}, kLogNote);
  Err << ToLineFeeds(message) << std::endl;
}

}  // namespace orvex
