// The list dialog and the routines built on it, driven through the real
// dialog: the test types into mData and presses its buttons.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "support/ui_test.h"
#include "ui/list_dialog.h"
#include "ui/modal.h"

using namespace orvex;
using orvex::test::Child;

namespace {

// Queues an answer for the next list dialog: checks nothing, appends Typed
// at the end of mData (a new line when NewLine), then presses OK or Cancel.
void AnswerListDialog(QString* Shown, const QString& Typed, bool NewLine, bool Ok) {
  TModal::SetNextDialog([=](QDialog& Dialog) {
    auto* mData = Child<QPlainTextEdit>(&Dialog, "mData");
    if (Shown) *Shown = mData->toPlainText();
    mData->moveCursor(QTextCursor::End);
    if (NewLine) QTest::keyClick(mData, Qt::Key_Return);
    if (!Typed.isEmpty()) QTest::keyClicks(mData, Typed);
    QTest::mouseClick(Child<QPushButton>(&Dialog, Ok ? "bOK" : "bCancel"), Qt::LeftButton);
  });
}

}  // namespace

class TfrmEditTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { orvex::test::InitWindowTests(); }
  void init() { TModal::Reset(); }
  void cleanup() { QCOMPARE(TModal::PendingAnswers(), 0); }

  void DialogHasCaptionSizeAndNoWrap() {
    TfrmEdit dialog;
    QCOMPARE(dialog.windowTitle(), QString("Список"));
    QVERIFY(dialog.width() >= 472 && dialog.height() >= 286);
    QCOMPARE(Child<QPlainTextEdit>(&dialog, "mData")->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(Child<QPushButton>(&dialog, "bOK")->text(), QString("OK"));
    QCOMPARE(Child<QPushButton>(&dialog, "bCancel")->text(), QString("Cancel"));
  }

  void ShowListDialogAnswersOkAndCancel() {
    QString shown;
    AnswerListDialog(&shown, "edit", false, true);
    QVERIFY(ShowListDialog("Заголовок", "+a.txt\r\n-b.txt\r\n"));
    QCOMPARE(shown, QString("+a.txt\n-b.txt"));
    // The title is not shown: the dialog keeps its own caption.
    QCOMPARE(TModal::History().constLast(), QString("dialog: Список"));

    AnswerListDialog(nullptr, "", false, false);
    QVERIFY(!ShowListDialog("Заголовок", "x"));
  }

  void EditTextEndsEveryLineWithCrLf() {
    std::string text = "one\ntwo";
    AnswerListDialog(nullptr, "three", true, true);
    QVERIFY(EditText(text));
    QCOMPARE(text, std::string("one\r\ntwo\r\nthree\r\n"));
  }

  void EditTextCancelLeavesText() {
    std::string text = "one";
    AnswerListDialog(nullptr, "junk", true, false);
    QVERIFY(!EditText(text));
    QCOMPARE(text, std::string("one"));
  }

  void EditDelimitedShowsOneItemALineAndJoinsBack() {
    std::string masks = "*.tmp;*.bak";
    QString shown;
    AnswerListDialog(&shown, "*.log", true, true);
    QVERIFY(EditDelimited(masks, ';'));
    QCOMPARE(shown, QString("*.tmp\n*.bak"));
    QCOMPARE(masks, std::string("*.tmp;*.bak;*.log"));
  }

  void EditDelimitedUntouchedIsUnchanged() {
    std::string masks = "*.tmp;*.bak";
    AnswerListDialog(nullptr, "", false, true);
    QVERIFY(EditDelimited(masks, ';'));
    QCOMPARE(masks, std::string("*.tmp;*.bak"));
  }

  // What the user leaves in the dialog, and the list it gives.
  void EditDelimitedTrimsOuterBlanks_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trailing empty lines") << "*.a\n*.b\n\n\n"
                                          << "*.a;*.b";
    QTest::newRow("leading blanks") << "  \n*.a"
                                    << "*.a";
    QTest::newRow("empty middle line") << "*.a\n\n*.b"
                                       << "*.a;;*.b";
    QTest::newRow("inner blanks kept") << "*.a \n *.b"
                                       << "*.a ; *.b";
    QTest::newRow("nothing") << ""
                             << "";
  }
  void EditDelimitedTrimsOuterBlanks() {
    QFETCH(QString, content);
    QFETCH(QString, expected);
    TModal::SetNextDialog([content](QDialog& Dialog) {
      Child<QPlainTextEdit>(&Dialog, "mData")->setPlainText(content);
      QTest::mouseClick(Child<QPushButton>(&Dialog, "bOK"), Qt::LeftButton);
    });
    std::string masks = "x";
    QVERIFY(EditDelimited(masks, ';'));
    QCOMPARE(QString::fromStdString(masks), expected);
  }

  void EditDelimitedCancelLeavesText() {
    std::string masks = "*.tmp;*.bak";
    AnswerListDialog(nullptr, "*.log", true, false);
    QVERIFY(!EditDelimited(masks, ';'));
    QCOMPARE(masks, std::string("*.tmp;*.bak"));
  }

  // Without a queued answer the dialog is not left waiting: it is refused.
  void UnansweredDialogIsRejected() {
    std::string text = "a";
    QVERIFY(!EditText(text));
    QCOMPARE(text, std::string("a"));
  }
};

QTEST_MAIN(TfrmEditTest)
#include "list_dialog_test.moc"
