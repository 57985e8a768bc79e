#pragma once
// The windows live in a module of their own (liborvex_ui.so), so that a
// batch run loads no window library. The program opens it only when it
// shows a window: beside the executable (the build tree), else in the
// install tree's lib/orvex. The module uses the program's own copy of every
// layer below the windows (the program exports them), so the application
// state, the log and the job are the same objects on both sides.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "shell/batch_window_front.h"
#include "sync/sync_front.h"

namespace orvex {

// What the module offers the program. Version changes with every change of
// this table, so a module left from another build is refused.
struct TWindowModule {
  int Version;
  // The interactive start: the main window until it closes; the exit code.
  int (*RunInteractive)(int& argc, char** argv);
  // The windows' front of a verbose batch run, created at the first call.
  ISyncFront* (*BatchWindowFront)(int& argc, char** argv);
  // Destroys the batch run's windows (the window saves the history).
  void (*CloseBatchWindows)();
};
inline constexpr int kWindowModuleVersion = 1;
// The module's one export: extern "C" const TWindowModule* orvex_window_module().
inline constexpr char kWindowModuleEntry[] = "orvex_window_module";
using TWindowModuleEntry = const TWindowModule* (*)();

// The module, opened at the first call; raises Exception with
// kTextNoWindowModule when it is missing or does not fit (every call, with
// the same text).
const TWindowModule& LoadWindowModule();

// The windows of a batch run on a display, the module loaded only when a
// verbose run first needs a dialog. When it cannot be loaded, the error is
// written once to Err and the run goes on in the terminal. Create one
// before the batch dispatcher runs; its destruction closes the windows.
class TBatchWindowModule {
 public:
  TBatchWindowModule(int& argc, char** argv, std::ostream& Err);
  ~TBatchWindowModule();
  TBatchWindowModule(const TBatchWindowModule&) = delete;
  TBatchWindowModule& operator=(const TBatchWindowModule&) = delete;

 private:
  ISyncFront* WindowFront();

  int& FArgc;
  char** FArgv;
  std::ostream& FErr;
  const TWindowModule* FModule = nullptr;
  bool FFailed = false;
  std::unique_ptr<TBatchWindowsHook> FHook;
};

}  // namespace orvex
