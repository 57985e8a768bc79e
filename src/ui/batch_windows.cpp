#include "ui/batch_windows.h"

#include "platform/signals.h"
#include "shell/app_state.h"
#include "shell/sync_commands.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "util/exceptions.h"

namespace orvex {

TBatchWindows::TBatchWindows(int& argc, char** argv) : FArgc(argc), FArgv(argv) {
  SetBatchFrontWrapper([this](const std::shared_ptr<TTerminalFront>& Terminal) -> ISyncFrontPtr {
    return std::make_shared<TBatchWindowFront>(*this, Terminal);
  });
}

TBatchWindows::~TBatchWindows() {
  SetBatchFrontWrapper(nullptr);
  FMain.reset();
  FApp.reset();
}

ISyncFront& TBatchWindows::WindowFront() {
  if (!FApp && !QCoreApplication::instance()) FApp = std::make_unique<TApplication>(FArgc, FArgv);
  // Never shown: it hosts the protocol, the progress window and the front.
  if (!FMain) FMain = std::make_unique<TfrmMain>(true);
  return *FMain->Sync().Front();
}

bool TBatchWindowFront::Request(const std::string& Title, const std::string& Text) {
  if (Quiet) return FTerminal->Request(Title, Text);
  return FWindows.WindowFront().Request(Title, Text);
}

bool TBatchWindowFront::AsksUser() const {
  return Quiet ? FTerminal->AsksUser() : FWindows.WindowFront().AsksUser();
}

void TBatchWindowFront::Notify(std::string_view Text, std::int32_t Kind) {
  if (Quiet) return FTerminal->Notify(Text, Kind);
  // Ctrl-C in the terminal still cancels, as in a run without windows.
  if ((Kind == mkTrace || Kind == mkFileOp) && CancelRequested()) throw EAbort();
  FWindows.WindowFront().Notify(Text, Kind);
}

void TBatchWindowFront::Progress(std::int32_t Position, std::int32_t Max) {
  if (Quiet) return FTerminal->Progress(Position, Max);
  FWindows.WindowFront().Progress(Position, Max);
}

}  // namespace orvex
