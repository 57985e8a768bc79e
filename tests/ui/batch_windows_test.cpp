// A verbose batch command on a display asks and tells through the window's
// dialogs; a quiet one creates no window.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <sstream>

#include "platform/file_system.h"
#include "shell/app_state.h"
#include "shell/batch.h"
#include "shell/batch_window_front.h"
#include "shell/sync_commands.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "ui/batch_windows.h"
#include "ui/modal.h"
#include "ui/progress_window.h"

using namespace orvex;
using orvex::test::Child;
using orvex::test::ReadFile;
using orvex::test::ScopedTempDir;
using orvex::test::WriteFile;

namespace {

// Runs the sync batch command on a scratch folder and checks what reaches the user through the
// window dialogs. TBatchRun lays out a master and a job file and calls RunBatch; TBatchOnDisplay,
// alive beside it, hooks in the window front. Dialog answers are queued in TModal before the run,
// because Run returns only once the command has ended, and cleanup checks that none is left over.
struct TBatchRun {
  ScopedTempDir Dir;
  // Built from Dir, so Dir has to stay declared above it: members are initialised in declaration
  // order.
  std::string Ini = Dir / "target/job.ini";
  std::ostringstream Out, Err;
  TStringList RunParams;

  TBatchRun() {
    WriteFile(Dir / "master/a.txt", "alpha");
    // The job names only a master and a list; the copy is expected in target, the folder that
    // holds the ini.
    WriteFile(Ini, "[source]\r\nmaster=" + (Dir / "master") + "\r\nlist=FileList.md5\r\n");
  }

  int Run(bool Verbose) {
    if (Verbose) RunParams.SetValue("verbose", "1");
    TBatchTable commands = DefaultBatchCommands();
    AddSyncCommands(commands);
    TBatchContext context;
    context.Descriptor = Ini;
    context.Command = "sync";
    context.Params = &RunParams;
    context.Out = &Out;
    context.Err = &Err;
    // Quiet outlives the run, so cleanup sets it back to false for the next test.
    Quiet = true;
    return RunBatch(commands, context);
  }
};

int gArgc = 1;
char gArg0[] = "orvex";
char* gArgv[] = {gArg0, nullptr};

// The batch commands reporting through the windows, as on a display.
struct TBatchOnDisplay {
  TBatchWindows Windows{gArgc, gArgv};
  // Declared after Windows and so destroyed before it, which keeps the lambda from outliving the
  // object it points into.
  TBatchWindowsHook Hook{[this] { return &Windows.WindowFront(); }};
};

}  // namespace

class TBatchWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { orvex::test::InitWindowTests(); }
  void init() { TModal::Reset(); }
  void cleanup() {
    QCOMPARE(TModal::PendingAnswers(), 0);
    Quiet = false;
  }

  void VerboseRunConfirmsInTheListDialog() {
    TBatchRun run;
    TBatchOnDisplay display;
    QString shown;
    // The callback has to accept the dialog itself, and it copies the text out first because the
    // dialog is gone after the run.
    TModal::SetNextDialog([&shown](QDialog& Dialog) {
      shown = Child<QPlainTextEdit>(&Dialog, "mData")->toPlainText();
      Dialog.accept();
    });
    TModal::SetNextAnswer(QMessageBox::Ok);  // the result box
    QCOMPARE(run.Run(true), 0);
    QVERIFY2(shown.contains("a.txt"), qPrintable(shown));
    QStringList boxes = TModal::History();
    QVERIFY2(boxes.filter(QRegularExpression("^info: Синхронизация .* завершена")).size() == 1,
             qPrintable(boxes.join('\n')));
    QCOMPARE(QString::fromStdString(ReadFile(run.Dir / "target/a.txt")), QString("alpha"));
    // The terminal prompt was not used.
    QVERIFY(run.Err.str().find("[y/N]") == std::string::npos);
  }

  void DeclinedInTheDialogChangesNothing() {
    TBatchRun run;
    TBatchOnDisplay display;
    TModal::SetNextDialog([](QDialog& Dialog) { Dialog.reject(); });
    run.Run(true);
    QVERIFY(!FileExists(run.Dir / "target/a.txt"));
  }

  void QuietRunShowsNothing() {
    TBatchRun run;
    // The display is set up here too, so the silence comes from the missing verbose parameter and
    // not from a missing front.
    TBatchOnDisplay display;
    QCOMPARE(run.Run(false), 0);
    QVERIFY(TModal::History().isEmpty());
    QCOMPARE(QString::fromStdString(ReadFile(run.Dir / "target/a.txt")), QString("alpha"));
    // No window was made for it.
    for (QWidget* w : QApplication::topLevelWidgets())
      QVERIFY2(!qobject_cast<TfrmProg*>(w), "progress window");
  }
};

QTEST_MAIN(TBatchWindowsTest)
#include "batch_windows_test.moc"
