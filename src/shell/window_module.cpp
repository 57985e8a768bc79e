/*
 * Finds the window library, opens it once per process and hands out its function table.
 * LoadWindowModule turns a failed opening into an exception, while TBatchWindowModule catches that
 * and returns a null front. The batch hook calls WindowFront on demand, so the library is not
 * opened by constructing the object.
 */
#include "shell/window_module.h"

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/dynamic_module.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "shell/shell_texts.h"

namespace orvex {

namespace {

constexpr std::string_view kWindowModuleFile = "liborvex_ui.so";

// Beside the executable in the build tree; the install rules put the
// program in bin/ and the module in lib/orvex/ under the same prefix.
std::string WindowModulePath() {
  std::string dir = ExtractFileDir(ExecutablePath());
  std::string beside = IncludeTrailingPathDelimiter(dir) + std::string(kWindowModuleFile);
  if (FileExists(beside)) return beside;
  // With the program in /usr/bin, this gives /usr/lib/orvex/liborvex_ui.so.
  return IncludeTrailingPathDelimiter(ExtractFileDir(dir)) + "lib/orvex/" + std::string(kWindowModuleFile);
}

const TWindowModule* OpenWindowModule(const std::string& Path, std::string& Error) {
  void* module = OpenModule(Path, Error);
  if (!module) {
    // The loader's text starts with the path, which the message names already.
    if (Error.starts_with(Path + ": ")) Error.erase(0, Path.size() + 2);
    return nullptr;
  }
  auto entry = reinterpret_cast<TWindowModuleEntry>(ModuleSymbol(module, kWindowModuleEntry, Error));
  if (!entry) return nullptr;
  const TWindowModule* table = entry();
  // Version is checked before any function pointer of the table is used, since a different version
  // may lay the table out differently.
  if (!table || table->Version != kWindowModuleVersion) {
    Error = std::string(kTextStaleWindowModule);
    return nullptr;
  }
  return table;
}

}  // namespace

const TWindowModule& LoadWindowModule() {
  // The statics keep the first outcome, failure included, so later calls neither search nor open
  // again and can repeat the same error text.
  static const std::string path = WindowModulePath();
  static std::string error;
  static const TWindowModule* module = OpenWindowModule(path, error);
  if (!module) throw Exception(Format(kTextNoWindowModule, {path, error}));
  return *module;
}

TBatchWindowModule::TBatchWindowModule(int& argc, char** argv, std::ostream& Err)
    : FArgc(argc),
      FArgv(argv),
      FErr(Err),
      FHook(std::make_unique<TBatchWindowsHook>([this] { return WindowFront(); })) {}

TBatchWindowModule::~TBatchWindowModule() {
  // The hook goes first, so that it is gone before the windows it could ask for are closed.
  FHook.reset();
  if (FModule) FModule->CloseBatchWindows();
}

ISyncFront* TBatchWindowModule::WindowFront() {
  // FFailed stops further attempts, which keeps the error from being written for each dialog.
  if (!FModule && !FFailed) {
    try {
      FModule = &LoadWindowModule();
    } catch (const Exception& e) {
      FFailed = true;
      FErr << e.Message() << std::endl;
    }
  }
  return FModule ? FModule->BatchWindowFront(FArgc, FArgv) : nullptr;
}

}  // namespace orvex
