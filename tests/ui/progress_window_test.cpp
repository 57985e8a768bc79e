// The progress window: nested task levels, the cancel question and the
// silent abort at the next detail line.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "base/exceptions.h"
#include "support/ui_test.h"
#include "ui/modal.h"
#include "ui/progress_window.h"

using namespace orvex;
using orvex::test::Child;

// Drives the progress window through its public calls and through child widgets looked up by
// object name. Each test builds its own TfrmProg, so nesting depth and cancel state never carry
// over. What the tests do share is the static state of TModal: init resets it and cleanup demands
// that no queued answer is left. A test that queues an answer must therefore also make the window
// ask its question.
class TfrmProgTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { orvex::test::InitWindowTests(); }
  void init() { TModal::Reset(); }
  void cleanup() { QCOMPARE(TModal::PendingAnswers(), 0); }

  void OpensAtItsSizeWithIdleCaption() {
    TfrmProg prog;
    QCOMPARE(prog.windowTitle(), QString("Обработка данных"));
    QVERIFY(prog.width() >= 472 && prog.height() >= 166);
    QCOMPARE(Child<QPushButton>(&prog, "bCancel")->text(), QString("Отмена"));
    QCOMPARE(Child<QLabel>(&prog, "lMsg")->size(), QSize(457, 49));
    auto* pb = Child<QProgressBar>(&prog, "pb");
    QCOMPARE(pb->minimum(), 0);
    QCOMPARE(pb->maximum(), 100);
  }

  void NestedTasksKeepTheOuterCaption() {
    TfrmProg prog;
    auto* lTask = Child<QLabel>(&prog, "lTask");
    QVERIFY(prog.BeginTask("Внешняя"));
    QVERIFY(prog.isVisible());
    // Only the outermost BeginTask answers true. A nested one answers false and changes lTask,
    // while the window title stays with the outer task.
    QVERIFY(!prog.BeginTask("Внутренняя"));
    QCOMPARE(prog.windowTitle(), QString("Внешняя"));
    QCOMPARE(lTask->text(), QString("Внутренняя"));
    QCOMPARE(prog.Depth(), 2);

    // EndTask mirrors BeginTask: from depth 2 the first call answers false and leaves the window
    // open, the second answers true and hides it. The closing text stays in lMsg after hiding.
    QVERIFY(!prog.EndTask("конец"));
    QVERIFY(prog.isVisible());
    QVERIFY(prog.EndTask("Операция завершена"));
    QVERIFY(!prog.isVisible());
    QCOMPARE(Child<QLabel>(&prog, "lMsg")->text(), QString("Операция завершена"));
  }

  void EndTaskWithoutOpenLevelHidesAndAnswersTrue() {
    TfrmProg prog;
    prog.show();
    // With no level open the depth has to stay 0; going to -1 would upset the count for the next
    // task.
    QVERIFY(prog.EndTask("x"));
    QVERIFY(!prog.isVisible());
    QCOMPARE(prog.Depth(), 0);
  }

  void StageAndDetailLines() {
    TfrmProg prog;
    prog.BeginTask("Задача");
    prog.SetStage("Сканирование файловой системы...");
    prog.SetDetail("/srv/master/a.txt");
    QCOMPARE(Child<QLabel>(&prog, "lTask")->text(), QString("Сканирование файловой системы..."));
    QCOMPARE(Child<QLabel>(&prog, "lMsg")->text(), QString("/srv/master/a.txt"));
    prog.EndTask("");
  }

  void ProgressSetsMaximumThenPosition() {
    TfrmProg prog;
    auto* pb = Child<QProgressBar>(&prog, "pb");
    // The order matters because QProgressBar ignores a value outside its range: with the initial
    // maximum of 100, setting 250 first would have no effect.
    prog.SetProgress(250, 999);
    QCOMPARE(pb->maximum(), 999);
    QCOMPARE(pb->value(), 250);
    // One item (maximum 0) is not shown as a busy bar.
    prog.SetProgress(0, 0);
    QVERIFY(pb->maximum() > 0);
  }

  // The question answered Yes: the next SetDetail aborts, keeping its text.
  void ConfirmedCancelAbortsAtNextDetail() {
    TfrmProg prog;
    prog.BeginTask("Синхронизация");
    // The answer must be queued before the click, since the question is asked while mouseClick is
    // still running.
    TModal::SetNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(Child<QPushButton>(&prog, "bCancel"), Qt::LeftButton);
    QVERIFY(prog.Cancelled());
    QVERIFY(TModal::History().constFirst().startsWith("warning: Прерывание процесса синхрониции"));
    // The click only records the request; the exception comes out of SetDetail, so it unwinds the
    // working code and not the click handler.
    QVERIFY_THROWS_EXCEPTION(EAbort, prog.SetDetail("b.txt"));
    QCOMPARE(Child<QLabel>(&prog, "lMsg")->text(), QString("b.txt"));
    prog.EndTask("");
  }

  void CancelAnsweredNoKeepsRunning() {
    TfrmProg prog;
    prog.BeginTask("Синхронизация");
    TModal::SetNextAnswer(QMessageBox::No);
    QTest::mouseClick(Child<QPushButton>(&prog, "bCancel"), Qt::LeftButton);
    QVERIFY(!prog.Cancelled());
    prog.SetDetail("b.txt");
    prog.EndTask("");
  }

  // Unanswered, the question takes its default, No.
  void CancelQuestionDefaultsToNo() {
    TfrmProg prog;
    prog.BeginTask("Синхронизация");
    // Nothing is queued here, so this relies on the non-interactive mode set in initTestCase.
    prog.bCancelClick();
    QVERIFY(!prog.Cancelled());
    prog.EndTask("");
  }

  void CancelRequestClearedByNextOuterTask() {
    TfrmProg prog;
    prog.BeginTask("Первая");
    TModal::SetNextAnswer(QMessageBox::Yes);
    prog.bCancelClick();
    prog.EndTask("");  // the operation ended without another detail line
    prog.BeginTask("Вторая");
    QVERIFY(!prog.Cancelled());
    // If the old request survived BeginTask, this call would throw EAbort in a task that nobody
    // cancelled.
    prog.SetDetail("c.txt");
    prog.EndTask("");
  }

  // A click queued while work runs is delivered by the events that SetDetail
  // processes: this is how "Отмена" works during a long operation.
  void ClickDuringWorkArrivesThroughDetail() {
    TfrmProg prog;
    prog.BeginTask("Синхронизация");
    TModal::SetNextAnswer(QMessageBox::Yes);
    auto* cancel = Child<QPushButton>(&prog, "bCancel");
    // A zero timer fires only when events are processed, and this test runs no event loop of its
    // own.
    QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
    bool aborted = false;
    try {
      // The round limit makes a window that never processes events fail the test instead of
      // hanging it.
      for (int i = 0; i < 1000 && !aborted; ++i) {
        prog.SetDetail("file " + std::to_string(i));
        QTest::qSleep(1);
      }
    } catch (const EAbort&) {
      aborted = true;
    }
    QVERIFY(aborted);
    prog.EndTask("");
  }
};

QTEST_MAIN(TfrmProgTest)
#include "progress_window_test.moc"
