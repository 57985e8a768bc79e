// orvex: the entry. The application log exists before main() runs (it is
// created and configured at static initialisation); main() answers --help
// and --version, writes the start line, parses the command line, honours
// "wait", then either runs the interactive window or dispatches one batch
// command and ends with its exit code.
#include <iostream>
#include <memory>

#include "log/log.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "shell/app_state.h"
#include "shell/batch.h"
#include "shell/command_line.h"
#include "shell/job_control.h"
#include "shell/startup.h"
#include "shell/sync_commands.h"
#include "shell/window_module.h"
#include "util/date_time.h"

using namespace orvex;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Help and version answer at once, window or not, and touch nothing.
  switch (FindInfoRequest(args)) {
    case TInfoRequest::irHelp:
      PrintUsage(std::cout);
      return kExitSuccess;
    case TInfoRequest::irVersion:
      PrintVersion(std::cout);
      return kExitSuccess;
    case TInfoRequest::irNone:
      break;
  }
  LogFmt(kTextStarted, {DateTimeToStr(LocalNow())}, kLogNote);

  Params.Clear();
  try {
    ParseCommandLine(args, Descriptor, Command, Params);
    WaitForParamProcess(Params);
  } catch (const std::exception& e) {
    // Before any window exists: the fatal error, one message on stderr.
    ReportFatalError(e, std::cerr);
    return kExitFailure;
  }
  // The window needs its module: without one the start ends here, before it
  // changes anything.
  const TWindowModule* windowModule = nullptr;
#ifdef ORVEX_WITH_UI
  if (Command.empty() && HasDisplay()) {
    try {
      windowModule = &LoadWindowModule();
    } catch (const std::exception& e) {
      ReportFatalError(e, std::cerr);
      return kExitFailure;
    }
  }
#endif
  // The program a sync replaced was moved aside: whatever this start does,
  // that copy has served its purpose.
  TJobControl::DeleteExecutableBackup();

  if (Command.empty()) {
    // Interactive mode: the main window when a display is there.
    if (windowModule) return windowModule->RunInteractive(argc, argv);
    PrintUsage(std::cout);
    return kExitSuccess;
  }

  // Batch mode: no window is shown, questions are answered automatically,
  // and SIGINT/SIGTERM cancel like a confirmed cancel.
  Quiet = true;
  InstallCancelHandlers();
  TBatchTable commands = DefaultBatchCommands();
  AddSyncCommands(commands);
  TBatchContext context = MakeBatchContext();
#ifdef ORVEX_WITH_UI
  // A verbose run on a display shows the window's dialogs; the window module
  // is loaded and the windows are created only when a question or a result
  // is to be shown.
  std::unique_ptr<TBatchWindowModule> windows;
  if (HasDisplay()) windows = std::make_unique<TBatchWindowModule>(argc, argv, std::cerr);
#endif
  return RunBatch(commands, context);
}
