#pragma once
// TGUIFront: the window front. It turns what the sync job reports into the
// progress window, the protocol page and message boxes of the main window,
// and asks its questions with the list dialog; every call also goes on to
// the default front's log lines.
//
// Per-file lines (mkTrace, mkFileOp) can come thousands of times a second:
// each is appended to the protocol and the log, but the progress window's
// detail line changes at most once per 250 ms. That detail line is where a
// confirmed cancel takes effect (EAbort out of Notify). Without a main
// window (it was destroyed, or batch mode without a display) only the
// default front's behaviour remains. Main thread only.

#include <cstdint>
#include <string>

#include "sync/sync_front.h"

namespace orvex {

class TfrmMain;

class TGUIFront : public TDefSyncFront {
 public:
  explicit TGUIFront(TfrmMain* Main = nullptr) : FMain(Main) {}

  // The window this front drives; nullptr detaches it (the window calls this
  // when it is destroyed).
  void SetMain(TfrmMain* Main) { FMain = Main; }
  TfrmMain* Main() const { return FMain; }

  // Quiet: the default Request (one log line, true). Otherwise the list
  // dialog shows Text; true when the user pressed OK.
  bool Request(const std::string& Title, const std::string& Text) override;
  // The list dialog asks whenever Quiet is off.
  bool AsksUser() const override;
  // By kind into the window (see the file comment), then a protocol line,
  // then the default front's log lines. Throws EAbort for a confirmed cancel.
  void Notify(std::string_view Text, std::int32_t Kind) override;
  // The progress bar: Max first, then Position.
  void Progress(std::int32_t Position, std::int32_t Max) override;

 private:
  TfrmMain* FMain;
};

}  // namespace orvex
