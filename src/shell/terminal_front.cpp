// The progress line is drawn with a carriage return and an erase-to-end
// sequence, cut to the terminal's width (by code points, so a Cyrillic file
// name is not split inside a character), and cleared before anything else
// is written to either stream, so lines never mix.
#include "shell/terminal_front.h"

#include <iostream>

#include "base/exceptions.h"
#include "catalogue/left_out.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "shell/shell_texts.h"
#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// Must match the end of a failed operation's mkFileOp text exactly; otherwise Notify would draw
// the failure on the progress line, where the next redraw wipes it.
constexpr std::string_view kFailedSuffix = ". Result: 0";

// S cut to at most Columns code points.
std::string CutToColumns(const std::string& S, int Columns) {
  // NextCodePoint moves pos past a whole character, so the cut is made in bytes but counted in
  // characters: "дом" with Columns 2 stops at pos 4.
  std::size_t pos = 0;
  int count = 0;
  while (pos < S.size() && count < Columns) {
    NextCodePoint(S, pos);
    ++count;
  }
  return S.substr(0, pos);
}

bool EndsWith(std::string_view S, std::string_view Suffix) {
  return S.size() >= Suffix.size() && S.substr(S.size() - Suffix.size()) == Suffix;
}

}  // namespace

TTerminalStreams TTerminalStreams::Standard() {
  TTerminalStreams s{&std::cout, &std::cerr, &std::cin};
  s.InIsTerminal = IsTerminal(0);
  s.OutIsTerminal = IsTerminal(1);
  s.ErrIsTerminal = IsTerminal(2);
  // The width is asked of descriptor 2 because the progress line goes to standard error.
  s.Width = TerminalWidth(2);
  return s;
}

TTerminalFront::TTerminalFront(TTerminalStreams Streams, std::function<bool()> IsQuiet)
    : FStreams(Streams), FIsQuiet(std::move(IsQuiet)) {}

TTerminalFront::~TTerminalFront() {
  // A stream set to throw on errors must not let an exception leave the destructor.
  try {
    ClearLine();
  } catch (...) {
  }
}

void TTerminalFront::CheckCancel() {
  if (!CancelRequested()) return;
  // Cleared before the throw, so that whatever is printed about the abort starts on an empty line.
  ClearLine();
  throw EAbort();
}

void TTerminalFront::ClearLine() {
  if (!FLineShown) return;
  *FStreams.Err << "\r\033[K" << std::flush;
  FLineShown = false;
}

void TTerminalFront::Redraw(bool Force) {
  if (!FStreams.ErrIsTerminal) return;
  std::int64_t now = TickCount();
  // Limits the rate only while a line is on screen: drawn at 1000 ms, a call at 1150 is skipped
  // and one at 1200 draws. Skipped values stay in the fields and appear with the next redraw.
  if (!Force && FLineShown && now - FLastRedraw < kRedrawIntervalMs) return;
  FLastRedraw = now;
  std::string line = FStage.empty() ? FTask : FStage;
  // Both numbers count from zero, so position 0 with maximum 9 shows "1/10"; -1 in either hides
  // the count.
  if (FMax >= 0 && FPosition >= 0)
    line += " " + std::to_string(FPosition + 1) + "/" + std::to_string(FMax + 1);
  // The cut below leaves the last column free: a line that wrapped would be erased only on its
  // last row.
  if (!FDetail.empty()) line += " " + FDetail;
  *FStreams.Err << "\r\033[K" << CutToColumns(line, FStreams.Width > 1 ? FStreams.Width - 1 : 1)
                << std::flush;
  FLineShown = true;
}

// Each kind updates the screen first and then goes to the base front. A cancel thrown by
// CheckCancel leaves before that, so the interrupted text is not passed on.
void TTerminalFront::Notify(std::string_view Text, std::int32_t Kind) {
  switch (Kind) {
    case mkTask:
      FTask = Text;
      FStage.clear();
      FDetail.clear();
      FPosition = FMax = -1;
      // An empty task text marks the end of a task: the progress line goes and the count of
      // left-out names is printed and reset.
      if (!Text.empty()) {
        Redraw(true);
        break;
      }
      ClearLine();
      if (FLeftOutCount > 0) {
        *FStreams.Err << LeftOutCountLine(FLeftOutCount) << "\n" << std::flush;
        FLeftOutCount = 0;
      }
      break;
    case mkLeftOut:
      ++FLeftOutCount;
      ClearLine();
      *FStreams.Err << Text << "\n" << std::flush;
      break;
    case mkStage:
      FStage = Text;
      FDetail.clear();
      FPosition = FMax = -1;
      Redraw(true);
      break;
    case mkTrace:
    case mkFileOp:
      CheckCancel();
      FDetail = Text;
      // A failure gets a lasting line of its own, written even when standard error is no terminal;
      // other operations only refresh the progress line.
      if (Kind == mkFileOp && EndsWith(Text, kFailedSuffix)) {
        ClearLine();
        *FStreams.Err << Text << "\n" << std::flush;
      } else {
        Redraw(false);
      }
      break;
    case mkInfo:
      if (FStreams.ShowResults && !Text.empty()) {
        ClearLine();
        *FStreams.Out << ToLineFeeds(Text) << "\n" << std::flush;
      }
      break;
    case kLogError:
      // The error text of a failed operation when the run goes on.
      if (!Text.empty()) {
        ClearLine();
        *FStreams.Err << ToLineFeeds(Text) << "\n" << std::flush;
      }
      break;
    default:
      break;
  }
  TDefSyncFront::Notify(Text, Kind);
}

void TTerminalFront::Progress(std::int32_t Position, std::int32_t Max) {
  CheckCancel();
  FPosition = Position;
  FMax = Max;
  Redraw(false);
}

bool TTerminalFront::Request(const std::string& Title, const std::string& Text) {
  // Quiet is tested first, so a quiet run logs no note about a missing terminal. An empty FIsQuiet
  // counts as not quiet.
  if (FIsQuiet && FIsQuiet()) return TDefSyncFront::Request(Title, Text);
  if (!FStreams.InIsTerminal || !FStreams.ErrIsTerminal) {
    TDefSyncFront::Notify(kNoteNoTerminal, kLogNote);
    return TDefSyncFront::Request(Title, Text);
  }
  ClearLine();
  *FStreams.Err << Title << "\n" << ToLineFeeds(Text) << "\n" << kPrompt << std::flush;
  std::string answer;
  // End of input or a read error becomes an empty answer, which means no.
  if (!std::getline(*FStreams.In, answer)) answer.clear();
  // Only the first letter counts, so "yes" and "Да" both agree. The Cyrillic letters take two
  // bytes in UTF-8 and are therefore compared as string prefixes.
  bool yes = !answer.empty() &&
             (answer[0] == 'y' || answer[0] == 'Y' || answer.rfind("д", 0) == 0 || answer.rfind("Д", 0) == 0);
  TDefSyncFront::Notify("Request: " + Title + std::string(yes ? kAnswerYes : kAnswerNo), kLogNote);
  return yes;
}

}  // namespace orvex
