#pragma once
// The windows of a verbose batch run on a display: a batch command's job
// reports through TBatchWindowFront, which behaves as the terminal front
// while Quiet is set and, once a "verbose" setting has switched Quiet off,
// as the main window's front: the list dialog for the confirmation,
// information boxes, the progress window. The application object and the
// hidden main window are created at the first such call, so a quiet run
// creates nothing graphical. Main thread only.

#include <memory>

#include "sync/sync_front.h"

namespace orvex {

class TApplication;
class TfrmMain;

// Owns the application object and the hidden main window of a batch run,
// and makes the batch commands report through TBatchWindowFront while it
// lives. Create one before the batch dispatcher runs; its destruction
// destroys the window (which saves the history) and the application.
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

// A batch command's front: Terminal while Quiet, the window front otherwise.
class TBatchWindowFront : public ISyncFront {
 public:
  TBatchWindowFront(TBatchWindows& Windows, ISyncFrontPtr Terminal)
      : FWindows(Windows), FTerminal(std::move(Terminal)) {}

  bool Request(const std::string& Title, const std::string& Text) override;
  void Notify(std::string_view Text, std::int32_t Kind) override;
  void Progress(std::int32_t Position, std::int32_t Max) override;
  bool AsksUser() const override;

 private:
  TBatchWindows& FWindows;
  ISyncFrontPtr FTerminal;
};

}  // namespace orvex
