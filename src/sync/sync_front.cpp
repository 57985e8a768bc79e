#include "sync/sync_front.h"

#include "log/log.h"

namespace orvex {

bool TDefSyncFront::Request(const std::string& Title, [[maybe_unused]] const std::string& Text) {
  // Never an override: one log line, whatever a subclass does with Notify.
  TDefSyncFront::Notify("Request: " + Title, kLogNote);
  return true;
}

void TDefSyncFront::Notify(std::string_view Text, std::int32_t Kind) {
  if (Text.empty()) return;
  switch (Kind) {
    case mkTask:
      LogMsg("Task: " + std::string(Text), kLogNote);
      LogMsg(Text, kLogTask);
      return;
    case mkInfo:
      LogMsg("Info: " + std::string(Text), kLogNote);
      LogMsg(Text, kLogInfo);
      return;
    case mkTrace:
      LogMsg(Text, kLogTrace);
      return;
    case mkFileOp:
    case mkLeftOut:
      LogMsg(Text, kLogNote);
      return;
    default:
      // Plain log levels (negative ones too); mkStage and kinds above 15
      // write nothing.
      if (Kind < mkTask) LogMsg(Text, static_cast<std::uint32_t>(Kind));
      return;
  }
}

void TDefSyncFront::Progress(std::int32_t, std::int32_t) {}

}  // namespace orvex
