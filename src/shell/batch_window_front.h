#pragma once
// The front of a batch command on a display. While Quiet is set it is the
// terminal front; once a "verbose" setting has switched Quiet off, the
// windows' front: the list dialog for the confirmation, information boxes,
// the progress window. The windows are asked for at that moment only, so a
// quiet run creates (and loads) nothing graphical; where no window can be
// had, the terminal front serves the verbose run as it does without a
// display. Main thread only.

#include <functional>
#include <memory>

#include "shell/terminal_front.h"
#include "sync/sync_front.h"

namespace orvex {

// The windows' front, created at the first call; nullptr when there can be
// no window.
using TWindowFrontSource = std::function<ISyncFront*()>;

class TBatchWindowFront : public ISyncFront {
 public:
  TBatchWindowFront(ISyncFrontPtr Terminal, TWindowFrontSource Windows)
      : FTerminal(std::move(Terminal)), FWindows(std::move(Windows)) {}

  bool Request(const std::string& Title, const std::string& Text) override;
  void Notify(std::string_view Text, std::int32_t Kind) override;
  void Progress(std::int32_t Position, std::int32_t Max) override;
  bool AsksUser() const override;

 private:
  ISyncFront& Active() const;

  ISyncFrontPtr FTerminal;
  TWindowFrontSource FWindows;
};

// Makes the batch commands report through TBatchWindowFront with Windows
// while it lives.
class TBatchWindowsHook {
 public:
  explicit TBatchWindowsHook(TWindowFrontSource Windows);
  ~TBatchWindowsHook();
  TBatchWindowsHook(const TBatchWindowsHook&) = delete;
  TBatchWindowsHook& operator=(const TBatchWindowsHook&) = delete;
};

}  // namespace orvex
