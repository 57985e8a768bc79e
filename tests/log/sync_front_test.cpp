/*
 * Checks what the default front writes to the application log for each kind of notice, and that it
 * agrees to a request unasked. AppLogCapture hangs a recorder on AppLog(), which the tests share,
 * so a capture or file sink has to be taken off again before the next check begins.
 */
#include "sync/sync_front.h"

#include <gtest/gtest.h>

#include "log/log.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;

// Captures what reaches the application log at every level.
class AppLogCapture {
 public:
  AppLogCapture() : FSink(std::make_shared<TRecorder>()) { AppLog()->AddLog(FSink); }
  ~AppLogCapture() { AppLog()->RemoveLog(FSink); }
  std::vector<std::string>& Lines() { return FSink->Lines; }

 private:
  struct TRecorder : TCustomLog {
    TRecorder() : TCustomLog(4, "") {}
    // Keeps lines over its own level 4, such as the echoes at 10 and 12: the application log
    // passes them on unfiltered, and dropping them is left to each sink's DoWrite.
    void DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) override {
      Lines.push_back(std::to_string(Level) + "|" + Source + "|" + Text);
    }
    std::vector<std::string> Lines;
  };
  std::shared_ptr<TRecorder> FSink;
};

TEST(TDefSyncFront, NotifyLogsByKind) {
  const std::string src = AppLog()->Name();
  // A task or info text is logged twice, with a prefix at level 4 and bare at 10 or 12. A small
  // kind without a name serves as the level itself, 16 is ignored, and -1 turns into the unsigned
  // 4294967295. Empty text logs nothing.
  struct {
    std::int32_t Kind;
    const char* Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {mkTask, "Синхронизация", {"4|" + src + "|Task: Синхронизация", "10|" + src + "|Синхронизация"}},
      {mkTask, "", {}},  // the end of a task
      {mkInfo, "done", {"4|" + src + "|Info: done", "12|" + src + "|done"}},
      {mkTrace, "/a/b", {"5|" + src + "|/a/b"}},
      {mkFileOp, "+File", {"4|" + src + "|+File"}},
      {mkStage, "Сканирование", {}},
      {mkLeftOut, "Файл \"/m/ a\" пропущен", {"4|" + src + "|Файл \"/m/ a\" пропущен"}},
      {16, "above", {}},
      {2, "error text", {"2|" + src + "|error text"}},
      {4, "", {}},
      {0, "zero", {"0|" + src + "|zero"}},
      {-1, "negative", {"4294967295|" + src + "|negative"}},
  };
  TDefSyncFront front;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    // Made anew for each case, so lines from the one before cannot count.
    AppLogCapture capture;
    front.Notify(c.Text, c.Kind);
    EXPECT_EQ(capture.Lines(), c.Lines);
  }
}

TEST(TDefSyncFront, RequestLogsTheTitleOnlyAndAgrees) {
  // A subclass's Notify is not used by Request.
  struct Sub : TDefSyncFront {
    void Notify(std::string_view, std::int32_t) override { ++Calls; }
    int Calls = 0;
  } front;
  AppLogCapture capture;
  EXPECT_TRUE(front.Request("Подтверждение", "long text"));
  EXPECT_EQ(front.Calls, 0);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0], "4|" + AppLog()->Name() + "|Request: Подтверждение");
  front.Progress(1, 2);
}

TEST(TDefSyncFront, DefaultLevelFiltersEchoesFromTheFile) {
  ScopedTempDir dir;
  auto file = AppLog()->AddFileLog(dir / "front.log", loShareWrite, 4);
  ASSERT_TRUE(file);
  TDefSyncFront front;
  front.Notify("result", mkInfo);
  front.Notify("trace", mkTrace);
  // The application log outlives this test, so the sink must go before its folder does.
  AppLog()->RemoveLog(file);
  std::string text = ReadFile(dir.Path() / "front.log");
  EXPECT_NE(text.find("Info: result\r\n"), std::string::npos);
  // An echo would follow the source's bracket directly; the kept line has "Info: " in between.
  EXPECT_EQ(text.find("] result"), std::string::npos);
  EXPECT_EQ(text.find("trace"), std::string::npos);
}

}  // namespace
}  // namespace orvex
