// The module's one export: the table of what the program may ask of the
// windows. The program loads the module only when it shows a window.
#include <memory>

#include "shell/window_module.h"
#include "ui/application.h"
#include "ui/batch_windows.h"

namespace orvex {

namespace {

std::unique_ptr<TBatchWindows>& BatchWindows() {
  static std::unique_ptr<TBatchWindows> windows;
  return windows;
}

ISyncFront* BatchWindowFront(int& argc, char** argv) {
  if (!BatchWindows()) BatchWindows() = std::make_unique<TBatchWindows>(argc, argv);
  return &BatchWindows()->WindowFront();
}

void CloseBatchWindows() { BatchWindows().reset(); }

constexpr TWindowModule kWindowModule{kWindowModuleVersion, &RunInteractive, &BatchWindowFront,
                                      &CloseBatchWindows};

}  // namespace

}  // namespace orvex

extern "C" const orvex::TWindowModule* orvex_window_module() { return &orvex::kWindowModule; }
