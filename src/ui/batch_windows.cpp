#include "ui/batch_windows.h"

#include "ui/application.h"
#include "ui/main_window.h"

namespace orvex {

TBatchWindows::TBatchWindows(int& argc, char** argv) : FArgc(argc), FArgv(argv) {}

TBatchWindows::~TBatchWindows() {
  FMain.reset();
  FApp.reset();
}

ISyncFront& TBatchWindows::WindowFront() {
  if (!FApp && !QCoreApplication::instance()) FApp = std::make_unique<TApplication>(FArgc, FArgv);
  // Never shown: it hosts the protocol, the progress window and the front.
  if (!FMain) FMain = std::make_unique<TfrmMain>(true);
  return *FMain->Sync().Front();
}

}  // namespace orvex
