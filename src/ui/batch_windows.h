#pragma once
// The windows of a verbose batch run on a display, behind the batch
// commands' TBatchWindowFront: the application object and the hidden main
// window, whose front shows the list dialog for the confirmation,
// information boxes and the progress window. Both are created at the first
// call of WindowFront, so a quiet run creates nothing graphical. Main thread
// only.

#include <memory>

#include "sync/sync_front.h"

namespace orvex {

class TApplication;
class TfrmMain;

// Owns the application object and the hidden main window of a batch run;
// its destruction destroys the window (which saves the history) and the
// application.
class TBatchWindows {
 public:
  TBatchWindows(int& argc, char** argv);
  ~TBatchWindows();
  TBatchWindows(const TBatchWindows&) = delete;
  TBatchWindows& operator=(const TBatchWindows&) = delete;

  // The window front, creating the application and the window when needed.
  ISyncFront& WindowFront();

 private:
  int& FArgc;
  char** FArgv;
  std::unique_ptr<TApplication> FApp;
  std::unique_ptr<TfrmMain> FMain;
};

}  // namespace orvex
