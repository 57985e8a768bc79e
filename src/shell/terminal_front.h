#pragma once
// TTerminalFront: the front of batch mode. Besides the log lines of the
// default front it shows, on a terminal, what the job is doing:
//
// - progress on standard error when that is a terminal: the task, the
//   stage, the position out of the count and the file at hand, on one line
//   rewritten at most five times a second;
// - result texts (mkInfo) on standard output, a terminal or not, so that a
//   log of a cron job keeps them; not at all with ShowResults off (-quiet);
// - failed file operations (their result line and the error text) on
//   standard error always, since they are errors the user must see;
// - names left out of a list (mkLeftOut) on standard error always, one line
//   each, and their count when the task ends;
// - in a verbose run (Quiet off) the change summary, confirmed at a y/N
//   prompt when standard input and standard error are terminals; without a
//   terminal the question is answered yes, as in a quiet run, and the log
//   says so.
//
// Line breaks inside a text are written as LF (the log keeps CR LF).
//
// A cancel (SIGINT, SIGTERM: CancelRequested) raises the silent abort at the
// next per-file notification or progress call. Main thread only.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "sync/sync_front.h"

namespace orvex {

struct TTerminalStreams {
  std::ostream* Out;  // result texts
  std::ostream* Err;  // progress, prompts, failed operations
  std::istream* In;   // answers to the prompt
  bool OutIsTerminal = false;
  bool ErrIsTerminal = false;
  bool InIsTerminal = false;
  bool ShowResults = true;  // false: result texts are not written (-quiet)
  int Width = 80;           // columns of the progress line
  // The process's standard streams, with the terminal facts of fd 0, 1, 2.
  static TTerminalStreams Standard();
};

class TTerminalFront : public TDefSyncFront {
 public:
  // IsQuiet tells whether questions are answered without asking (the
  // process-wide Quiet flag of batch mode).
  TTerminalFront(TTerminalStreams Streams, std::function<bool()> IsQuiet);
  ~TTerminalFront() override;

  bool Request(const std::string& Title, const std::string& Text) override;
  void Notify(std::string_view Text, std::int32_t Kind) override;
  void Progress(std::int32_t Position, std::int32_t Max) override;

  // Milliseconds between two progress redraws.
  static constexpr std::int64_t kRedrawIntervalMs = 200;

 private:
  void CheckCancel();
  void Redraw(bool Force);
  void ClearLine();

  TTerminalStreams FStreams;
  std::function<bool()> FIsQuiet;
  std::string FTask, FStage, FDetail;
  std::int32_t FPosition = -1, FMax = -1;
  std::int64_t FLastRedraw = 0;
  bool FLineShown = false;
  int FLeftOutCount = 0;  // mkLeftOut lines of the running task
};

}  // namespace orvex
