#include "ui/gui_front.h"

#include "platform/clock.h"
#include "shell/app_state.h"
#include "ui/list_dialog.h"
#include "ui/main_window.h"
#include "ui/modal.h"
#include "ui/progress_window.h"

namespace orvex {

namespace {

constexpr std::uint64_t kDetailIntervalMs = 250;

}  // namespace

bool TGUIFront::Request(const std::string& Title, const std::string& Text) {
  if (Quiet) return TDefSyncFront::Request(Title, Text);
  if (!FMain) return ShowListDialog(Title, Text);
  FMain->FlushLog();
  return ShowListDialog(Title, Text, FMain->DialogParent());
}

bool TGUIFront::AsksUser() const { return !Quiet; }

void TGUIFront::Notify(std::string_view Text, std::int32_t Kind) {
  if (FMain) {
    // The window keeps its lines as Qt and standard strings.
    const std::string text(Text);
    switch (Kind) {
      case mkTask:
        if (Text.empty()) {
          FMain->HideProgress();
        } else {
          FMain->ShowProgress(text);
        }
        break;
      case mkStage:
        FMain->Prog().SetStage(text);
        break;
      case mkInfo:
        if (!Quiet) {
          FMain->FlushLog();
          TModal::Information(FMain->DialogParent(), QString::fromStdString(text));
        }
        break;
      case mkTrace:
      case mkFileOp: {
        std::int64_t now = TickCount();
        // Unsigned, so a clock that wrapped still lets the next line through.
        if (static_cast<std::uint64_t>(now - FMain->FLastProgressTick) > kDetailIntervalMs) {
          FMain->FLastProgressTick = now;
          // Where a confirmed cancel takes effect: EAbort leaves from here,
          // before the line reaches the protocol and the log.
          FMain->Prog().SetDetail(text);
        }
        break;
      }
      default:
        break;
    }
    FMain->AddLogLine(text);
  }
  TDefSyncFront::Notify(Text, Kind);
}

void TGUIFront::Progress(std::int32_t Position, std::int32_t Max) {
  if (FMain) FMain->Prog().SetProgress(Position, Max);
}

}  // namespace orvex
