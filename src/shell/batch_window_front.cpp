/*
 * Routes each front call of a batch command to the terminal front or the windows' front, chosen
 * anew per call from the shared Quiet flag, so a change of the flag takes effect at the next call.
 * The hook installs this routing for as long as it lives.
 */
#include "shell/batch_window_front.h"

#include "base/exceptions.h"
#include "platform/signals.h"
#include "shell/app_state.h"
#include "shell/sync_commands.h"

namespace orvex {

ISyncFront& TBatchWindowFront::Active() const {
  if (Quiet) return *FTerminal;
  ISyncFront* windows = FWindows();
  return windows ? *windows : *FTerminal;
}

bool TBatchWindowFront::Request(const std::string& Title, const std::string& Text) {
  return Active().Request(Title, Text);
}

bool TBatchWindowFront::AsksUser() const { return Active().AsksUser(); }

void TBatchWindowFront::Notify(std::string_view Text, std::int32_t Kind) {
  // Resolved once, so that the cancel check and the delivery below concern the same front.
  ISyncFront& front = Active();
  // Ctrl-C in the terminal still cancels, as in a run without windows.
  if (&front != FTerminal.get() && (Kind == mkTrace || Kind == mkFileOp) && CancelRequested()) throw EAbort();
  front.Notify(Text, Kind);
}

void TBatchWindowFront::Progress(std::int32_t Position, std::int32_t Max) {
  Active().Progress(Position, Max);
}

TBatchWindowsHook::TBatchWindowsHook(TWindowFrontSource Windows) {
  SetBatchFrontWrapper([Windows = std::move(Windows)](const std::shared_ptr<TTerminalFront>& Terminal) {
    return std::make_shared<TBatchWindowFront>(Terminal, Windows);
  });
}

// Clears the wrapper rather than restoring an earlier one, so two hooks must not overlap.
TBatchWindowsHook::~TBatchWindowsHook() { SetBatchFrontWrapper(nullptr); }

}  // namespace orvex
