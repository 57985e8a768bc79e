// The batch front: where progress, results, failures and the prompt go.
#include "shell/terminal_front.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "base/exceptions.h"
#include "catalogue/left_out.h"
#include "log/custom_log.h"
#include "log/log.h"
#include "platform/signals.h"

namespace orvex {
namespace {

// Make hands out the addresses of these members, so a Streams object must stay in place and
// outlive the front made from it. The tests declare it before the front, which is therefore
// destroyed first.
struct Streams {
  std::ostringstream Out, Err;
  std::istringstream In;
  TTerminalStreams Make(bool Terminals) {
    TTerminalStreams s{&Out, &Err, &In};
    // One flag drives all three streams: a test gets either terminals everywhere or none at all.
    s.OutIsTerminal = s.ErrIsTerminal = s.InIsTerminal = Terminals;
    return s;
  }
};

// The texts that reach the application log while it lives.
class LogTexts {
 public:
  // The sink is shared with the application log, and the destructor takes it out again, so the
  // lines of later tests do not land in it.
  LogTexts() : FSink(std::make_shared<TSink>()) { AppLog()->AddLog(FSink); }
  ~LogTexts() { AppLog()->RemoveLog(FSink); }
  const std::vector<std::string>& Lines() const { return FSink->Lines; }

 private:
  struct TSink : TCustomLog {
    TSink() : TCustomLog(4, "") {}
    // Keeps the text alone; the other two arguments are dropped, so comparisons do not depend on
    // them.
    void DoWrite(const std::string& Text, const std::string&, std::uint32_t) override {
      Lines.push_back(Text);
    }
    std::vector<std::string> Lines;
  };
  std::shared_ptr<TSink> FSink;
};

TEST(TTerminalFrontTest, WithoutTerminalsResultsAndFailuresAreShownWithoutProgress) {
  for (bool showResults : {true, false}) {
    SCOPED_TRACE(showResults ? "results shown" : "-quiet");
    Streams s;
    TTerminalStreams streams = s.Make(false);
    streams.ShowResults = showResults;
    // The callback tells whether the run is quiet. It matters to Request, which is not called
    // here.
    TTerminalFront front(streams, [] { return true; });
    front.Notify("Синхронизация...", mkStage);
    front.Notify("+File: \"a\" => \"b\". Result: 1", mkFileOp);
    front.Notify("done\r\nsecond line", mkInfo);
    front.Notify("-File: \"c\". Result: 0", mkFileOp);
    // A message of kind 2 goes to the error stream, and its CRLF comes out as a bare newline, just
    // as in the result stream.
    front.Notify("first\r\nsecond", 2);
    EXPECT_EQ(s.Out.str(), showResults ? "done\nsecond line\n" : "");
    // The stage line and the "+File" line with result 1 are expected in neither stream; of the
    // file operations only the one with result 0 gets through.
    EXPECT_EQ(s.Err.str(), "-File: \"c\". Result: 0\nfirst\nsecond\n")
        << "failures are shown even with -quiet";
  }
}

TEST(TTerminalFrontTest, LeftOutNamesAreShownAndCountedAtTheTaskEnd) {
  Streams s;
  TTerminalFront front(s.Make(false), [] { return true; });
  front.Notify("Синхронизация", mkTask);
  front.Notify("Файл \"/m/ a\" пропущен: x", mkLeftOut);
  front.Notify("Файл \"/m/b \" пропущен: y", mkLeftOut);
  // An empty mkTask ends the task. Two names were left out since it began, hence
  // LeftOutCountLine(2).
  front.Notify("", mkTask);
  // The second task shows that the count starts afresh: a count carried over would add another
  // line to Err.
  front.Notify("Синхронизация", mkTask);
  front.Notify("", mkTask);  // a task without left-out names ends without a count
  EXPECT_EQ(s.Err.str(),
            "Файл \"/m/ a\" пропущен: x\nФайл \"/m/b \" пропущен: y\n" + LeftOutCountLine(2) + "\n");
  EXPECT_EQ(s.Out.str(), "");
}

TEST(TTerminalFrontTest, OnATerminalProgressAndResultsAreShown) {
  Streams s;
  TTerminalFront front(s.Make(true), [] { return true; });
  front.Notify("Синхронизация...", mkStage);
  // The position counts from 0 and the second argument is the last position, so (0, 9) would read
  // "1/10" and (1, 9) below reads "2/10".
  front.Progress(0, 9);  // within the redraw interval: not drawn
  EXPECT_EQ(s.Err.str().find("1/10"), std::string::npos);
  // The extra 20 ms put the next call clearly past the interval, so it has to draw.
  std::this_thread::sleep_for(std::chrono::milliseconds(TTerminalFront::kRedrawIntervalMs + 20));
  front.Progress(1, 9);
  front.Notify("Синхронизация завершена.", mkInfo);
  EXPECT_EQ(s.Out.str(), "Синхронизация завершена.\n");
  EXPECT_NE(s.Err.str().find("Синхронизация..."), std::string::npos);
  EXPECT_NE(s.Err.str().find("2/10"), std::string::npos);
}

TEST(TTerminalFrontTest, VerbosePromptAnswers) {
  const struct {
    const char* Answer;
    // Only the two cases of y and the Russian letter count as consent; an empty line and the end
    // of the input both mean no.
    bool Yes;
  } rows[] = {{"y\n", true}, {"Y\n", true}, {"д\n", true}, {"n\n", false}, {"\n", false}, {"", false}};
  for (const auto& row : rows) {
    Streams s;
    s.In.str(row.Answer);
    TTerminalFront front(s.Make(true), [] { return false; });
    EXPECT_EQ(front.Request("Синхронизация файлов", "+a\r\n"), row.Yes) << row.Answer;
    EXPECT_NE(s.Err.str().find("[y/N]"), std::string::npos);
  }
  Streams quiet;
  TTerminalFront front(quiet.Make(true), [] { return true; });
  // The input is empty here, which the last row above reads as no, so true also shows that nothing
  // was read.
  EXPECT_TRUE(front.Request("t", "x"));
  EXPECT_EQ(quiet.Err.str(), "") << "a quiet run asks nobody";
  Streams noTerminal;
  TTerminalFront verbose(noTerminal.Make(false), [] { return false; });
  EXPECT_TRUE(verbose.Request("t", "x")) << "no terminal: answered as a quiet run";
}

// What the prompt logs is Russian like every other text of the program.
TEST(TTerminalFrontTest, PromptLogLinesAreRussian) {
  const struct {
    bool Terminals;
    const char* Answer;
    std::vector<std::string> Lines;
  } rows[] = {
      {true, "y\n", {"Request: Синхронизация (да)"}},
      {true, "n\n", {"Request: Синхронизация (нет)"}},
      {false,
       "",
       {"Подробный режим без терминала: список изменений принят без вопроса", "Request: Синхронизация"}},
  };
  for (const auto& row : rows) {
    Streams s;
    s.In.str(row.Answer);
    TTerminalFront front(s.Make(row.Terminals), [] { return false; });
    // Attached after the front is built, so Lines holds only what Request logs.
    LogTexts log;
    front.Request("Синхронизация", "+a\r\n");
    EXPECT_EQ(log.Lines(), row.Lines) << row.Answer;
  }
}

TEST(TTerminalFrontTest, CancelAbortsAtThePerFileNotification) {
  Streams s;
  TTerminalFront front(s.Make(false), [] { return true; });
  // The cancel request is global state, not part of the front. The checks below are EXPECT ones,
  // which do not leave the test on failure, so ResetCancel is reached and later tests do not start
  // cancelled.
  RequestCancel();
  // A stage message passes even while a cancel is pending; the abort comes from the per-file trace
  // and from Progress.
  EXPECT_NO_THROW(front.Notify("stage", mkStage));
  EXPECT_THROW(front.Notify("/t/a", mkTrace), EAbort);
  EXPECT_THROW(front.Progress(1, 2), EAbort);
  ResetCancel();
  EXPECT_NO_THROW(front.Notify("/t/a", mkTrace));
}

}  // namespace
}  // namespace orvex
