// The filter dialog on a file filter, driven through its real widgets.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "support/ui_test.h"
#include "ui/filter_dialog.h"
#include "ui/modal.h"

using namespace orvex;
using orvex::test::Child;

namespace {

// Opens the filter editor and checks how its widgets map to and from a TFileFilter. Most tests
// queue a callback with TModal::SetNextDialog and then call EditFileFilter; the callback plays the
// user inside the open dialog and has to close it. The checks after the call look at the returned
// flag and at the filter, which is edited in place. The last test works on a TfrmFFilter directly
// instead.
TFileFilter SampleFilter() {
  TFileFilter filter;
  filter.Dir = "/srv/target";
  filter.InMask = "*.exe;*.dll";
  filter.ExMask = "*.tmp;*.bak";
  filter.ExDir = "temp";
  filter.ExPath = "logs\\*";
  filter.Options = NoRecurse | 0x10;  // 0x10: a bit the dialog does not know
  return filter;
}

}  // namespace

class TfrmFFilterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { orvex::test::InitWindowTests(); }
  void init() { TModal::Reset(); }
  void cleanup() { QCOMPARE(TModal::PendingAnswers(), 0); }

  void ShowsTheFilter() {
    TFileFilter filter = SampleFilter();
    TModal::SetNextDialog([](QDialog& Dialog) {
      QCOMPARE(Dialog.windowTitle(), QString("Директория: /srv/target"));
      QVERIFY(Dialog.width() >= 472 && Dialog.height() >= 239);
      QCOMPARE(Child<QLineEdit>(&Dialog, "eInFile")->text(), QString("*.exe;*.dll"));
      QCOMPARE(Child<QLineEdit>(&Dialog, "eExFile")->text(), QString("*.tmp;*.bak"));
      QCOMPARE(Child<QLineEdit>(&Dialog, "eExDir")->text(), QString("temp"));
      QCOMPARE(Child<QLineEdit>(&Dialog, "eExPath")->text(), QString("logs\\*"));
      // NoRecurse set: the box is unchecked.
      QVERIFY(!Child<QCheckBox>(&Dialog, "cbRecurse")->isChecked());
      Dialog.reject();
    });
    QVERIFY(!EditFileFilter(filter));
  }

  void OkTakesEditsUntrimmedAndClearsNoRecurse() {
    TFileFilter filter = SampleFilter();
    TModal::SetNextDialog([](QDialog& Dialog) {
      auto* exDir = Child<QLineEdit>(&Dialog, "eExDir");
      // Without this the typed text would be added to the sample's "temp" instead of replacing it.
      exDir->clear();
      QTest::keyClicks(exDir, " cache ");
      // The sample has NoRecurse set, so the box starts unchecked and this click checks it.
      QTest::mouseClick(Child<QCheckBox>(&Dialog, "cbRecurse"), Qt::LeftButton);
      QTest::mouseClick(Child<QPushButton>(&Dialog, "bOK"), Qt::LeftButton);
    });
    QVERIFY(EditFileFilter(filter));
    QCOMPARE(filter.ExDir, std::string(" cache "));
    // NoRecurse | 0x10 went in and 0x10 comes out: the box changes only its own bit and the
    // unknown one is carried through.
    QCOMPARE(filter.Options, std::uint32_t{0x10});
    QCOMPARE(filter.Dir, std::string("/srv/target"));
    QCOMPARE(filter.InMask, std::string("*.exe;*.dll"));
  }

  // Mask lists of a large tree run past a line edit's usual limit; OK
  // gives all four back whole, also after a keystroke at the end.
  void LongMaskListsComeBackWhole() {
    TFileFilter filter = SampleFilter();
    std::string masks;
    while (masks.size() < 70000) masks += "*.ext" + std::to_string(masks.size()) + ";";
    // A QLineEdit holds 32767 characters by default, so lists of 70000 or more would be cut. Each
    // mask carries the length so far, as in *.ext0;*.ext7;*.ext14;, which makes them all
    // different.
    filter.InMask = filter.ExMask = filter.ExDir = filter.ExPath = masks;
    TModal::SetNextDialog([](QDialog& Dialog) {
      auto* exPath = Child<QLineEdit>(&Dialog, "eExPath");
      // Moves the cursor to the end without selecting, so the x is appended and does not replace
      // marked text.
      exPath->end(false);
      QTest::keyClicks(exPath, "x");
      QTest::mouseClick(Child<QPushButton>(&Dialog, "bOK"), Qt::LeftButton);
    });
    QVERIFY(EditFileFilter(filter));
    // A cut list fails here with two readable numbers, before the full comparison that could only
    // report false.
    QCOMPARE(filter.InMask.size(), masks.size());
    QVERIFY(filter.InMask == masks && filter.ExMask == masks && filter.ExDir == masks);
    QVERIFY(filter.ExPath == masks + "x");
  }

  void UncheckingSetsNoRecurse() {
    // A default filter has no NoRecurse bit, so the box starts checked and one click leaves
    // exactly that bit.
    TFileFilter filter;
    TModal::SetNextDialog([](QDialog& Dialog) {
      auto* recurse = Child<QCheckBox>(&Dialog, "cbRecurse");
      QVERIFY(recurse->isChecked());
      QTest::mouseClick(recurse, Qt::LeftButton);
      QTest::mouseClick(Child<QPushButton>(&Dialog, "bOK"), Qt::LeftButton);
    });
    QVERIFY(EditFileFilter(filter));
    QCOMPARE(filter.Options, std::uint32_t{NoRecurse});
  }

  void CancelLeavesTheFilter() {
    TFileFilter filter = SampleFilter();
    TModal::SetNextDialog([](QDialog& Dialog) {
      // Both a text and the option are changed before Cancel, so an edit written back too early
      // would show in the checks below.
      Child<QLineEdit>(&Dialog, "eInFile")->setText("changed");
      QTest::mouseClick(Child<QCheckBox>(&Dialog, "cbRecurse"), Qt::LeftButton);
      QTest::mouseClick(Child<QPushButton>(&Dialog, "bCancel"), Qt::LeftButton);
    });
    QVERIFY(!EditFileFilter(filter));
    QCOMPARE(filter.InMask, std::string("*.exe;*.dll"));
    QCOMPARE(filter.Options, SampleFilter().Options);
  }

  // A double-click on a mask edit opens the list dialog one mask a line.
  void DoubleClickEditsTheMasksOneALine() {
    TFileFilter filter = SampleFilter();
    QString shown;
    TModal::SetNextDialog([&shown](QDialog& Dialog) {
      auto* exFile = Child<QLineEdit>(&Dialog, "eExFile");
      // Queued before the double-click, because mouseDClick returns only after the list dialog it
      // opens has been closed.
      TModal::SetNextDialog([&shown](QDialog& List) {
        auto* mData = Child<QPlainTextEdit>(&List, "mData");
        shown = mData->toPlainText();
        // From the end, Return starts a third line, so *.tmp and *.bak are followed by *.log, and
        // OK joins the lines with semicolons.
        mData->moveCursor(QTextCursor::End);
        QTest::keyClick(mData, Qt::Key_Return);
        QTest::keyClicks(mData, "*.log");
        QTest::mouseClick(Child<QPushButton>(&List, "bOK"), Qt::LeftButton);
      });
      QTest::mouseDClick(exFile, Qt::LeftButton);
      QCOMPARE(exFile->text(), QString("*.tmp;*.bak;*.log"));
      QTest::mouseClick(Child<QPushButton>(&Dialog, "bOK"), Qt::LeftButton);
    });
    QVERIFY(EditFileFilter(filter));
    QCOMPARE(shown, QString("*.tmp\n*.bak"));
    QCOMPARE(filter.ExMask, std::string("*.tmp;*.bak;*.log"));
  }

  void DoubleClickCancelledLeavesTheEdit() {
    TfrmFFilter dialog;
    dialog.SetFilter(SampleFilter());
    auto* inFile = Child<QLineEdit>(&dialog, "eInFile");
    TModal::SetNextDialog([](QDialog& List) { List.reject(); });
    // The dialog is never shown here, so the handler is called directly with the edit it is to
    // work on.
    dialog.eInFileDblClick(inFile);
    QCOMPARE(inFile->text(), QString("*.exe;*.dll"));
  }
};

QTEST_MAIN(TfrmFFilterTest)
#include "filter_dialog_test.moc"
