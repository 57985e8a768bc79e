// The main window with its real job: loading descriptors, the history, the
// list facts, the protocol, the window front and the sync buttons, driven
// through the widgets by object name.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/exceptions.h"
#include "catalogue/left_out.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "support/fake_sync_peer.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "sync/serv_sync.h"
#include "sync/sync_source.h"
#include "ui/gui_front.h"
#include "ui/link_label.h"
#include "ui/main_window.h"
#include "ui/modal.h"
#include "ui/progress_window.h"

using namespace orvex;
using orvex::test::Child;
using orvex::test::ReadFile;
using orvex::test::ScopedTempDir;
using orvex::test::WriteFile;

namespace {

// Reads the protocol as the user sees it. Lines reach mLog with a delay, so they are flushed
// first; otherwise a test could look before its own lines arrive.
QStringList ProtocolLines(TfrmMain& Main) {
  Main.FlushLog();
  return Child<QPlainTextEdit>(&Main, "mLog")->toPlainText().split('\n');
}

// The protocol without its time stamps.
QStringList ProtocolTexts(TfrmMain& Main) {
  // The stamp is cut by length, not by content: the pattern has 15 characters, so "[12:34:56.789]
  // hello" gives "hello" and a stamped empty note gives "".
  QStringList texts;
  for (const QString& line : ProtocolLines(Main)) texts << line.mid(QString("[hh:nn:ss.zzz] ").size());
  return texts;
}

// Lists the entries from top to bottom, which for the history means newest first. The current text
// of the box is not part of the result unless it is also an entry.
QStringList HistoryItems(TfrmMain& Main) {
  auto* box = Child<QComboBox>(&Main, "cbIni");
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Judges by the style sheet's text, so the colour can be checked without drawing the label.
bool IsRed(QLabel* Label) { return Label->styleSheet().contains("red"); }

// Slows every per-file result line, as a slow file system would, so that
// the window front's throttle lets more than one through.
class TSlowFileOpFront : public ISyncFront {
 public:
  explicit TSlowFileOpFront(ISyncFrontPtr Inner) : FInner(std::move(Inner)) {}
  bool Request(const std::string& Title, const std::string& Text) override {
    return FInner->Request(Title, Text);
  }
  // The delay comes before the line is passed on, so two file results reach the inner front at
  // least 300 ms apart. Other kinds go through at once.
  void Notify(std::string_view Text, std::int32_t Kind) override {
    if (Kind == mkFileOp) QTest::qSleep(300);
    FInner->Notify(Text, Kind);
  }
  void Progress(std::int32_t Position, std::int32_t Max) override { FInner->Progress(Position, Max); }

 private:
  ISyncFrontPtr FInner;
};

// What reaches the application log at level 4 and below, while it lives.
class TLogRecorder {
 public:
  // The sink is shared with the application log, and the destructor takes it out again. Lines
  // written before the recorder exists are not seen, so tests create it just before the step they
  // watch.
  TLogRecorder() : FSink(std::make_shared<TSink>()) { AppLog()->AddLog(FSink); }
  ~TLogRecorder() { AppLog()->RemoveLog(FSink); }
  QStringList Lines() const { return FSink->Lines; }

 private:
  struct TSink : TCustomLog {
    TSink() : TCustomLog(4, "") {}
    // Keeps the bare text and drops the other two arguments, so tests compare lines without level
    // or stamp.
    void DoWrite(const std::string& Text, const std::string&, std::uint32_t) override {
      Lines << QString::fromStdString(Text);
    }
    QStringList Lines;
  };
  std::shared_ptr<TSink> FSink;
};

// A sync source that serves nothing; it only has to exist.
class TIdleSource : public ISyncSource {
 public:
  // Succeeds with an empty answer. Result is cleared so that nothing the caller had in it passes
  // for a reply.
  HRESULT ExchangeSettings(const std::string&, std::string& Result) override {
    Result.clear();
    return S_OK;
  }
  // The data calls fail outright: a test that reached for data through this source would get an
  // error, not an empty success.
  HRESULT GetData(const std::string&, Variant&) override { return E_FAIL; }
  HRESULT PutData(const std::string&, const Variant&) override { return E_FAIL; }
  HRESULT QueryData(const std::string&, Variant&) override { return E_FAIL; }
};

// The window with a server-backed job, as a sync with a server leaves it.
class TServedMain : public TfrmMain {
 public:
  // Swaps the job the base class made for a TServSync. The new job is built on the old job's
  // front, so the front must be fetched before FSync is replaced, and notes still reach this
  // window.
  TServedMain() : TfrmMain(true) {
    auto served = std::make_unique<TServSync>(FSync->Front());
    served->SetSource(std::make_shared<TIdleSource>());
    FSync = std::move(served);
  }
  // The cast holds only while FSync is the job set in the constructor. A test that makes the
  // window put another kind of job there must not call this.
  TServSync& Served() { return static_cast<TServSync&>(*FSync); }
};

// A master of three files and an empty target, with a descriptor in the
// target that names the master and an MD5 list.
struct TSyncTrees {
  // Must stay the first member: members are initialised in the order of declaration, and the paths
  // below are built from Dir.
  ScopedTempDir Dir;
  std::string Master = Dir / "master";
  std::string Target = Dir / "target";
  std::string Ini = Dir / "target/job.ini";
  // The descriptor has no dir line. It lies in the target, and the window takes a descriptor's own
  // folder as the target then, so the syncs below write beside it.
  TSyncTrees() {
    WriteFile(Master + "/a.txt", "alpha");
    WriteFile(Master + "/b.txt", "beta");
    WriteFile(Master + "/c.txt", "gamma");
    WriteFile(Ini, "[source]\r\nmaster=" + Master + "\r\nlist=FileList.md5\r\n");
  }
};

}  // namespace

class TfrmMainTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { orvex::test::InitWindowTests(); }
  // Quiet is a global that some tests switch on, and a failed check leaves a test early, so it is
  // reset here rather than at the end of those tests. The configuration folder is named after the
  // test function, so the data rows of one function share it.
  void init() {
    TModal::Reset();
    Quiet = false;
    // Each test starts with no history of its own.
    qputenv("XDG_CONFIG_HOME",
            QByteArray::fromStdString(FConfig.Path().string() + "/" + QTest::currentTestFunction()));
  }
  // An answer left in the queue means that a dialog the test counted on never opened, so this
  // fails a test whose own checks all passed.
  void cleanup() { QCOMPARE(TModal::PendingAnswers(), 0); }

  // One row for each control: its object name and the caption it must carry. The test below looks
  // the name up in a fresh window for each row.
  void ControlsHaveTheirCaptionsAndHints_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label2") << "Label2"
                            << "Описатель";
    QTest::newRow("lSave") << "lSave"
                           << "Сохранить...";
    QTest::newRow("lLoad") << "lLoad"
                           << "Загрузить...";
    QTest::newRow("Label1") << "Label1"
                            << "Каталог";
    QTest::newRow("lDir") << "lDir"
                          << "Выбор...";
    QTest::newRow("bFilter") << "bFilter"
                             << "Фильтр...";
    QTest::newRow("gbList") << "gbList"
                            << "Список файлов (sfv, md5...)";
    QTest::newRow("Label3") << "Label3"
                            << "Файл";
    QTest::newRow("bBuildList") << "bBuildList"
                                << "Создать";
    QTest::newRow("bListCheck") << "bListCheck"
                                << "Проверить";
    QTest::newRow("cbNew") << "cbNew"
                           << "Искать новые";
    QTest::newRow("gbSync") << "gbSync"
                            << "Синхронизация с эталоном";
    QTest::newRow("Label4") << "Label4"
                            << "Мастер";
    QTest::newRow("lbl1") << "lbl1"
                          << "Сервер";
    QTest::newRow("bSync") << "bSync"
                           << "Синхронизация...";
    QTest::newRow("bSyncPrepare") << "bSyncPrepare"
                                  << "Подготовить...";
    QTest::newRow("bSyncResume") << "bSyncResume"
                                 << "Завершить...";
  }
  void ControlsHaveTheirCaptionsAndHints() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    TfrmMain main(true);
    // Looked up as a plain QWidget, since the rows mix labels, buttons, a check box and group
    // boxes. The casts below pick the property that holds the caption; a widget of another class
    // leaves the text empty and fails the comparison.
    QWidget* widget = main.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
    QCOMPARE(text, caption);
  }

  void WindowLayout() {
    TfrmMain main(true);
    QCOMPARE(main.windowTitle(), QString("Orvex"));
    // Lower bounds, not exact sizes, since the fonts of the platform may make the window larger.
    QVERIFY(main.width() >= 665 && main.height() >= 426);
    auto* pages = Child<QTabWidget>(&main, "pcMain");
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->currentWidget()->objectName(), QString("tsSource"));
    QCOMPARE(pages->tabText(0), QString("Источник"));
    QCOMPARE(pages->tabText(1), QString("Протокол"));
    QCOMPARE(Child<QPushButton>(&main, "bSync")->toolTip(), QString("Выполнить синхронизацию файлов..."));
    QCOMPARE(Child<QPushButton>(&main, "bSyncPrepare")->toolTip(),
             QString("Вычислить изменения и сохранить в файл..."));
    QCOMPARE(Child<QPushButton>(&main, "bSyncResume")->toolTip(),
             QString("Загрузить изменения из файла и применить..."));
    auto* lists = Child<QComboBox>(&main, "cbList");
    QCOMPARE(lists->count(), 3);
    QCOMPARE(lists->itemText(1), QString("FileList.sfv"));
    auto* log = Child<QPlainTextEdit>(&main, "mLog");
    QVERIFY(log->isReadOnly());
    QCOMPARE(log->lineWrapMode(), QPlainTextEdit::NoWrap);
  }

  // At its least size, on this platform's fonts, no control overlaps
  // another and every caption fits.
  void NothingOverlapsOrIsCutOff() {
    TfrmMain main(true);
    // The least size is the tightest case. The window is then shown and its events are processed
    // so that the layout has placed the controls before their geometry is read.
    main.resize(main.minimumSize());
    main.show();
    QCoreApplication::processEvents();
    QVERIFY(main.width() >= 665 && main.height() >= 426);
    auto* page = Child<QWidget>(&main, "tsSource");
    QList<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
      bool leaf = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                  qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
      // Two kinds of child are left out: the line edit inside a combo box, which would count as
      // overlapping its own parent, and unnamed helper widgets.
      if (leaf && !qobject_cast<QComboBox*>(w->parentWidget()) && !w->objectName().isEmpty()) controls << w;
    }
    // Guards the filter above: with an empty or short list the loops below would pass without
    // checking much. A control added to the page changes this number.
    QCOMPARE(controls.size(), 21);
    // Controls may sit in group boxes, and their own positions are relative to those. Mapping to
    // the page makes the rectangles comparable.
    auto rectOf = [page](QWidget* W) { return QRect(W->mapTo(page, QPoint(0, 0)), W->size()); };
    for (QWidget* w : controls) {
      QVERIFY2(page->rect().contains(rectOf(w)), qPrintable(w->objectName()));
      // lList is exempt from the width check because its text is no fixed caption: it changes with
      // the state of the list file. It must still stay inside the page and clear of the others.
      if (w->objectName() != "lList") {
        QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
      }
      for (QWidget* other : controls) {
        if (other != w)
          QVERIFY2(!rectOf(w).intersects(rectOf(other)),
                   qPrintable(w->objectName() + " " + other->objectName()));
      }
    }
  }

  // Tab goes through the controls left to right, top to bottom.
  void TabOrderFollowsTheLayout() {
    TfrmMain main(true);
    const char* order[] = {"cbIni",   "lSave",   "lLoad",      "eDir",         "lDir",
                           "bFilter", "cbList",  "bBuildList", "bListCheck",   "cbNew",
                           "eMaster", "eServer", "bSync",      "bSyncPrepare", "bSyncResume"};
    // The controls Tab stops at, in the chain's order from cbIni on.
    QWidget* first = Child<QWidget>(&main, order[0]);
    QStringList stops{first->objectName()};
    // The focus chain is a ring, so the walk ends when it comes back to cbIni. The edit inside a
    // combo box is not counted as a stop of its own.
    for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain()) {
      bool inCombo = qobject_cast<QComboBox*>(w->parentWidget());
      if ((w->focusPolicy() & Qt::TabFocus) && !inCombo && !w->objectName().isEmpty())
        stops << w->objectName();
    }
    QStringList expected;
    for (const char* name : order) expected << name;
    // Only the first fifteen stops are compared. What Tab reaches after bSyncResume is left open.
    QCOMPARE(stops.mid(0, expected.size()), expected);
  }

  void LoadingADescriptorFillsTheFields() {
    ScopedTempDir dir;
    std::string ini = dir / "job.ini";
    WriteFile(ini, "[source]\r\nmaster=/srv/master\r\ndir=" + (dir / "target") +
                       "\r\nlist=FileList.sfv\r\nserver=backup1\r\n");
    TfrmMain main(true);
    // The file name is queued before the click because the click runs the whole load, file dialog
    // included, before it returns. The same order holds wherever a test answers a dialog.
    TModal::SetNextFileName(QString::fromStdString(ini));
    QTest::mouseClick(Child<TLinkLabel>(&main, "lLoad"), Qt::LeftButton);
    QCOMPARE(Child<QLineEdit>(&main, "eMaster")->text(), QString("/srv/master"));
    QCOMPARE(Child<QLineEdit>(&main, "eDir")->text(), QString::fromStdString(dir / "target"));
    QCOMPARE(Child<QLineEdit>(&main, "eServer")->text(), QString("backup1"));
    QCOMPARE(Child<QComboBox>(&main, "cbList")->currentText(), QString("FileList.sfv"));
    QCOMPARE(Child<QComboBox>(&main, "cbIni")->currentText(), QString::fromStdString(ini));
    QCOMPARE(HistoryItems(main), QStringList{QString::fromStdString(ini)});
    // A descriptor leaves the target fields open for editing, in contrast to a list file opened
    // directly, as the next test shows.
    QVERIFY(Child<QLineEdit>(&main, "eDir")->isEnabled());
    // No list file there yet.
    auto* lList = Child<QLabel>(&main, "lList");
    QCOMPARE(lList->text(), QString("Файл не найден"));
    QVERIFY(IsRed(lList));
  }

  void OpeningAListFileDisablesTheTargetFields() {
    ScopedTempDir dir;
    std::string list = dir / "tree/FileList.md5";
    WriteFile(list, "");
    TfrmMain main(true);
    // job.ini is never written, and its name enters the history all the same. It gives the test an
    // entry that has to survive the opening of the list file.
    main.LoadJob(dir / "job.ini", nullptr);
    TModal::SetNextFileName(QString::fromStdString(list));
    QTest::mouseClick(Child<TLinkLabel>(&main, "lLoad"), Qt::LeftButton);
    QVERIFY(!Child<QComboBox>(&main, "cbList")->isEnabled());
    QVERIFY(!Child<QLineEdit>(&main, "eDir")->isEnabled());
    QVERIFY(!Child<TLinkLabel>(&main, "lDir")->isEnabled());
    // The list file's path does not show up as a descriptor: the box goes blank, and a blank entry
    // stands above job.ini in the history.
    QCOMPARE(Child<QComboBox>(&main, "cbIni")->currentText(), QString());
    QCOMPARE(HistoryItems(main), (QStringList{QString(), QString::fromStdString(dir / "job.ini")}));
  }

  void HistoryKeepsTheLastTenNewestFirst() {
    ScopedTempDir dir;
    TfrmMain main(true);
    auto name = [&](int I) { return QString::fromStdString(dir / ("job" + std::to_string(I) + ".ini")); };
    // Eleven loads against a limit of ten: job1, the oldest, must fall out and leave job11 down to
    // job2. None of the files exists, so only the names matter here.
    for (int i = 1; i <= 11; ++i) {
      TModal::SetNextFileName(name(i));
      QTest::mouseClick(Child<TLinkLabel>(&main, "lLoad"), Qt::LeftButton);
    }
    QStringList expected;
    for (int i = 11; i >= 2; --i) expected << name(i);
    QCOMPARE(HistoryItems(main), expected);

    // Reopening one moves it to the top, dropping nothing.
    TModal::SetNextFileName(name(5));
    QTest::mouseClick(Child<TLinkLabel>(&main, "lLoad"), Qt::LeftButton);
    // Taken out first and then put in front, so the name appears once: the order becomes 5, 11,
    // 10, 9, 8, 7, 6, 4, 3, 2.
    expected.removeAll(name(5));
    expected.prepend(name(5));
    QCOMPARE(HistoryItems(main), expected);
  }

  void HistorySurvivesTheWindow() {
    ScopedTempDir dir;
    std::string ini = dir / "my job.ini";
    {
      // The inner block destroys the first window before the second opens, so the entry can only
      // come back from the stored configuration. The blank in "my job.ini" checks that storing
      // does not split the name.
      TfrmMain main(true);
      main.LoadJob(ini, nullptr);
    }
    TfrmMain again(true);
    QCOMPARE(HistoryItems(again), QStringList{QString::fromStdString(ini)});
  }

  void SelectingAHistoryEntryLoadsIt() {
    ScopedTempDir dir;
    std::string first = dir / "first.ini", second = dir / "second.ini";
    WriteFile(first, "[source]\r\nmaster=/m1\r\n");
    WriteFile(second, "[source]\r\nmaster=/m2\r\n");
    TfrmMain main(true);
    main.LoadJob(first, nullptr);
    main.LoadJob(second, nullptr);
    auto* box = Child<QComboBox>(&main, "cbIni");
    // second was loaded last and stands at 0, so index 1 is first. Setting the index from code
    // does not raise textActivated, which Qt keeps for the user's choice, so the test emits it.
    box->setCurrentIndex(1);
    emit box->textActivated(box->itemText(1));
    QCOMPARE(Child<QLineEdit>(&main, "eMaster")->text(), QString("/m1"));
    // The box shows the entry already, so the history keeps its order.
    QCOMPARE(box->currentText(), QString::fromStdString(first));
    QCOMPARE(HistoryItems(main).value(0), QString::fromStdString(second));
  }

  // Typing a path loads the descriptor it names once it does, but no prefix
  // of it is taken as a list file or as the target directory.
  void TypingADescriptorPathLoadsItAtTheEnd() {
    ScopedTempDir dir;
    std::string ini = dir / "job.ini";
    WriteFile(ini, "[source]\r\nmaster=/typed\r\n");
    TfrmMain main(true);
    auto* box = Child<QComboBox>(&main, "cbIni");
    // Keys are sent one at a time, so the window's edit handling runs for each prefix of the path
    // and not just for the finished name.
    QTest::keyClicks(box->lineEdit(), QString::fromStdString(ini));
    QCOMPARE(box->currentText(), QString::fromStdString(ini));
    QCOMPARE(Child<QLineEdit>(&main, "eMaster")->text(), QString("/typed"));
    // The descriptor names no dir, so its own folder becomes the target. This would also show if
    // some shorter prefix had been taken as the directory and kept.
    QCOMPARE(Child<QLineEdit>(&main, "eDir")->text(), QString::fromStdString(dir.Path().string()));
    QVERIFY(main.Sync().DescriptorKind() == dkIni);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(HistoryItems(main).value(0), QString::fromStdString(ini));
  }

  void ListInfo() {
    ScopedTempDir dir;
    TfrmMain main(true);
    auto* lList = Child<QLabel>(&main, "lList");
    auto* eDir = Child<QLineEdit>(&main, "eDir");
    auto* cbList = Child<QComboBox>(&main, "cbList");
    // No target directory.
    QCOMPARE(lList->text(), QString("Список не используется"));
    QVERIFY(!IsRed(lList));

    eDir->setText(QString::fromStdString(dir.Path().string()));
    cbList->setEditText("FileList.md5");
    emit cbList->editTextChanged("FileList.md5");
    QCOMPARE(lList->text(), QString("Файл не найден"));
    QVERIFY(IsRed(lList));

    WriteFile(dir / "FileList.md5", std::string(2048, 'x'));
    // Writing the file raises no signal in the window, so the facts are refreshed by hand. 2048
    // bytes must read as "2 kb", and the red of the missing file must go.
    main.UpdateListInfo();
    QVERIFY2(lList->text().startsWith("Размер: 2 kb; Дата: "), qPrintable(lList->text()));
    QVERIFY2(!IsRed(lList), qPrintable(lList->styleSheet()));

    // The directory is still set here. An empty list name alone is enough to bring back the text
    // for an unused list.
    cbList->setEditText("");
    emit cbList->editTextChanged("");
    QCOMPARE(lList->text(), QString("Список не используется"));
  }

  void EditsGoIntoTheJob() {
    TfrmMain main(true);
    // Blanks round the text are kept for the master but trimmed for the server and the directory
    // below. All three go into the job as they are typed, with no button pressed.
    QTest::keyClicks(Child<QLineEdit>(&main, "eMaster"), " /srv/m ");
    QCOMPARE(main.Sync().Settings().Values("master"), std::string(" /srv/m "));
    QTest::keyClicks(Child<QLineEdit>(&main, "eServer"), " host ");
    QCOMPARE(main.Sync().Settings().Values("server"), std::string("host"));
    QTest::keyClicks(Child<QLineEdit>(&main, "eDir"), " /tmp/t ");
    QCOMPARE(main.Sync().Filter().Dir, std::string("/tmp/t"));
    // An emptied field removes the setting itself; -1 means that no "master" line is left, not one
    // with an empty value.
    Child<QLineEdit>(&main, "eMaster")->clear();
    QCOMPARE(main.Sync().Settings().IndexOfName("master"), -1);
  }

  // A changed server name drops the connection to the old server.
  void ChangingTheServerDropsTheSource() {
    TServedMain main;
    // Checked first, so that the missing source at the end is the work of the edit and not of the
    // setup.
    QVERIFY(main.Served().Source());
    QTest::keyClicks(Child<QLineEdit>(&main, "eServer"), "other");
    QVERIFY(!main.Served().Source());
    QCOMPARE(main.Sync().Settings().Values("server"), std::string("other"));
  }

  void ChoosingAFolderSetsTheTarget() {
    ScopedTempDir dir;
    TfrmMain main(true);
    // The queue of file names also answers the folder dialog, and the history tells the two apart
    // by the "folder:" prefix.
    TModal::SetNextFileName(QString::fromStdString(dir.Path().string()));
    QTest::mouseClick(Child<TLinkLabel>(&main, "lDir"), Qt::LeftButton);
    QCOMPARE(TModal::History().constLast(), QString("folder: Выберите каталог"));
    QCOMPARE(main.Sync().Filter().Dir, dir.Path().string());
  }

  void FilterButtonEditsTheJobsFilter() {
    TfrmMain main(true);
    // The handler fills the filter dialog and accepts it without a click. Accepting is what must
    // carry eExFile over into the job's ExMask.
    TModal::SetNextDialog([](QDialog& Dialog) {
      Child<QLineEdit>(&Dialog, "eExFile")->setText("*.tmp");
      Dialog.accept();
    });
    QTest::mouseClick(Child<QPushButton>(&main, "bFilter"), Qt::LeftButton);
    QCOMPARE(main.Sync().Filter().ExMask, std::string("*.tmp"));
  }

  void SavingUnderAnUnknownExtensionWritesNothing() {
    ScopedTempDir dir;
    std::string bad = dir / "job.txt";
    TfrmMain main(true);
    // Set directly in the job, so that there is something to save and the refusal can only come
    // from the extension.
    main.Sync().Settings().SetValue("master", "/srv/m");
    TModal::SetNextFileName(QString::fromStdString(bad));
    QTest::mouseClick(Child<TLinkLabel>(&main, "lSave"), Qt::LeftButton);
    QString message = QString("Не известный тип описателя \"%1\"").arg(QString::fromStdString(bad));
    // The user gets one message in two places: the box is recorded with "error: " in front, the
    // protocol line with "ERROR: ".
    QCOMPARE(TModal::History().constLast(), "error: " + message);
    QCOMPARE(ProtocolTexts(main).constLast(), "ERROR: " + message);
    QVERIFY(!FileExists(bad));
  }

  void SavingADescriptorWritesIt() {
    ScopedTempDir dir;
    std::string name = dir / "job";  // the dialog adds ".sfv"
    TfrmMain main(true);
    main.Sync().Settings().SetValue("master", "/srv/m");
    TModal::SetNextFileName(QString::fromStdString(name));
    QTest::mouseClick(Child<TLinkLabel>(&main, "lSave"), Qt::LeftButton);
    // In a list file the job settings are kept as comment lines, so master appears behind "; $".
    QVERIFY(ReadFile(name + ".sfv").find("; $master=/srv/m") != std::string::npos);
    // The history must hold the name with the added extension, the one under which the file can be
    // opened again.
    QCOMPARE(HistoryItems(main).value(0), QString::fromStdString(name + ".sfv"));
  }

  void ProtocolLinesAreTimeStamped() {
    TfrmMain main(true);
    main.AddLogLine("hello");
    // Shown within a moment, without anyone asking.
    auto* log = Child<QPlainTextEdit>(&main, "mLog");
    // This wait has to come before ProtocolLines, which flushes the log itself and would hide a
    // window that never shows its lines unasked.
    QVERIFY(orvex::test::WaitFor([log] { return log->toPlainText().endsWith("hello"); }, 2000));
    QString line = ProtocolLines(main).constLast();
    QVERIFY2(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] hello$").match(line).hasMatch(),
             qPrintable(line));
  }

  void EmptyNoteGivesAnEmptyProtocolLine() {
    TfrmMain main(true);
    main.AddLogLine("before");
    // Created after the first line, so "before" is not recorded and the check for an empty log
    // concerns the empty note alone.
    TLogRecorder log;
    // Level 4 is within what the recorder takes, so its silence shows that an empty note is kept
    // out of the application log while the protocol still gets its blank line.
    main.Sync().Front()->Notify("", 4);
    QStringList texts = ProtocolTexts(main);
    QCOMPARE(texts.mid(texts.size() - 2), (QStringList{"before", ""}));
    QVERIFY(log.Lines().isEmpty());
  }

  void TasksNestAndDisableThePages() {
    TfrmMain main(true);
    ISyncFront& front = *main.Sync().Front();
    auto* pages = Child<QTabWidget>(&main, "pcMain");
    // A note of kind mkTask with a text opens a task, one with an empty text closes the innermost.
    // After two opens the first close leaves the pages disabled, and only the second enables them
    // and hides the progress window. The outer task gives the title, the inner one the label.
    front.Notify("Внешняя", mkTask);
    front.Notify("Внутренняя", mkTask);
    QVERIFY(!pages->isEnabled());
    QCOMPARE(main.Prog().windowTitle(), QString("Внешняя"));
    QCOMPARE(Child<QLabel>(&main.Prog(), "lTask")->text(), QString("Внутренняя"));
    front.Notify("", mkTask);
    QVERIFY(!pages->isEnabled());
    QVERIFY(main.Prog().isVisible());
    front.Notify("", mkTask);
    QVERIFY(pages->isEnabled());
    QVERIFY(!main.Prog().isVisible());
    // The closing line belongs to the outermost task, so two nested tasks leave one line, not two.
    QCOMPARE(ProtocolTexts(main).filter("***Операция завершена").size(), 1);
    front.Notify("Сканирование файловой системы...", mkStage);
    QCOMPARE(Child<QLabel>(&main.Prog(), "lTask")->text(), QString("Сканирование файловой системы..."));
  }

  void PerFileLinesAreThrottled() {
    TfrmMain main(true);
    ISyncFront& front = *main.Sync().Front();
    front.Notify("/m/first.txt", mkTrace);
    // 100 ms is inside the throttle, so the label keeps the first name. The protocol must have
    // both: throttling thins out what is shown, not what is recorded.
    QTest::qSleep(100);
    front.Notify("/m/second.txt", mkTrace);
    QCOMPARE(Child<QLabel>(&main.Prog(), "lMsg")->text(), QString("/m/first.txt"));
    QStringList texts = ProtocolTexts(main);
    QVERIFY(texts.contains("/m/first.txt"));
    QVERIFY(texts.contains("/m/second.txt"));
    // Per-file lines of a scan are traces (level 5): not in the log at 4.
    // After 250 ms the next one shows again.
    QTest::qSleep(260);
    // At least 360 ms after the first line, the last one shown. This note is of another kind than
    // the two before it and reaches the same label.
    front.Notify("/m/third.txt", mkFileOp);
    QCOMPARE(Child<QLabel>(&main.Prog(), "lMsg")->text(), QString("/m/third.txt"));
  }

  void ProgressGoesToTheBar() {
    TfrmMain main(true);
    main.Sync().Front()->Progress(3, 9);
    auto* pb = Child<QProgressBar>(&main.Prog(), "pb");
    QCOMPARE(pb->maximum(), 9);
    QCOMPARE(pb->value(), 3);
  }

  void InfoShowsABoxUnlessQuiet() {
    TfrmMain main(true);
    // No answer is queued for this box; it is found through the history. With Quiet set the next
    // one opens no box, and its text goes to the protocol only.
    main.Sync().Front()->Notify("Готово", mkInfo);
    QCOMPARE(TModal::History().filter("info: Готово").size(), 1);
    Quiet = true;
    main.Sync().Front()->Notify("Тихо", mkInfo);
    QCOMPARE(TModal::History().filter("info: Тихо").size(), 0);
    QVERIFY(ProtocolTexts(main).contains("Тихо"));
  }

  void QuietRequestAsksNobody() {
    TfrmMain main(true);
    Quiet = true;
    TLogRecorder log;
    // Under Quiet the question counts as accepted, so an unattended run goes on. What would have
    // been asked is left in the application log, not in the protocol.
    QVERIFY(main.Sync().Front()->Request("Вопрос", "text"));
    QVERIFY(TModal::History().isEmpty());
    QCOMPARE(log.Lines(), QStringList{"Request: Вопрос"});
    QVERIFY(!ProtocolTexts(main).contains("Request: Вопрос"));
  }

  void RequestShowsTheListDialog() {
    TfrmMain main(true);
    QString shown;
    TModal::SetNextDialog([&shown](QDialog& Dialog) {
      shown = Child<QPlainTextEdit>(&Dialog, "mData")->toPlainText();
      Dialog.reject();
    });
    // Rejecting the dialog makes Request return false, which is how a caller learns that the user
    // declined. The box shows the CRLF text with plain line feeds.
    QVERIFY(!main.Sync().Front()->Request("Title", "+a\r\n-b"));
    QCOMPARE(shown, QString("+a\n-b"));
    QCOMPARE(TModal::History().constLast(), QString("dialog: Список"));
  }

  // During a task the progress window stays on top: questions and results
  // are owned by it, so they are not hidden behind it.
  void QuestionsDuringATaskAreOwnedByTheProgressWindow() {
    TfrmMain main(true);
    ISyncFront& front = *main.Sync().Front();
    front.Notify("Задача", mkTask);
    QWidget* owner = nullptr;
    TModal::SetNextDialog([&owner](QDialog& Dialog) {
      // The parent is read while the dialog is open; the test compares it afterwards. The pointer
      // stays good, since it belongs to a window that main keeps.
      owner = Dialog.parentWidget();
      Dialog.accept();
    });
    QVERIFY(front.Request("Title", "text"));
    QCOMPARE(owner, static_cast<QWidget*>(&main.Prog()));
    front.Notify("", mkTask);
    // With the task closed, the main window owns dialogs again.
    QCOMPARE(main.DialogParent(), static_cast<QWidget*>(&main));
  }

  void SyncAppliesTheConfirmedChanges() {
    TSyncTrees trees;
    TfrmMain main(true);
    main.LoadJob(trees.Ini, nullptr);
    QString confirmation;
    // Two dialogs come up in one click: the list of changes, then the result box. The click
    // returns only when the sync is over, so both answers are queued in advance, and the text is
    // copied out while the dialog exists.
    TModal::SetNextDialog([&confirmation](QDialog& Dialog) {
      confirmation = Child<QPlainTextEdit>(&Dialog, "mData")->toPlainText();
      QTest::mouseClick(Child<QPushButton>(&Dialog, "bOK"), Qt::LeftButton);
    });
    TModal::SetNextAnswer(QMessageBox::Ok);  // the result box
    QTest::mouseClick(Child<QPushButton>(&main, "bSync"), Qt::LeftButton);
    QVERIFY2(confirmation.contains("a.txt"), qPrintable(confirmation));
    QCOMPARE(QString::fromStdString(ReadFile(trees.Target + "/c.txt")), QString("gamma"));
    QVERIFY(FileExists(trees.Target + "/FileList.md5"));
    // Every result line is in the protocol, throttled or not.
    QCOMPARE(ProtocolTexts(main).filter(QRegularExpression("^\\+File: ")).size(), 3);
    // The closing line must be the last of the "***" lines, so no stage or task may be announced
    // after it.
    QCOMPARE(ProtocolTexts(main).filter(QRegularExpression("^\\*\\*\\*")).constLast(),
             QString("***Операция завершена"));
    QVERIFY(TModal::History().filter("error:").isEmpty());
    QVERIFY(Child<QTabWidget>(&main, "pcMain")->isEnabled());
  }

  void LeftOutNamesGoToTheProtocol() {
    TSyncTrees trees;
    // The name starts with a blank, which an MD5 list line could not give back, so the file is
    // left out of the sync while the other three go through.
    WriteFile(trees.Master + "/ lead.txt", "cannot be an MD5 line");
    TfrmMain main(true);
    main.LoadJob(trees.Ini, nullptr);
    TModal::SetNextDialog(
        [](QDialog& Dialog) { QTest::mouseClick(Child<QPushButton>(&Dialog, "bOK"), Qt::LeftButton); });
    TModal::SetNextAnswer(QMessageBox::Ok);  // the result box
    QTest::mouseClick(Child<QPushButton>(&main, "bSync"), Qt::LeftButton);
    // The expected text comes from the same function the program offers for such lines, so the
    // test checks that it arrives once and does not repeat the wording.
    const QString line =
        QString::fromStdString(LeftOutLine(trees.Master + "/ lead.txt", TLeftOutReason::lrNoReadBack, false));
    QCOMPARE(ProtocolTexts(main).filter(line).size(), 1);
    QCOMPARE(QString::fromStdString(ReadFile(trees.Target + "/c.txt")), QString("gamma"));
    QVERIFY(!FileExists(trees.Target + "/ lead.txt"));
  }

  void DeclinedSyncChangesNothing() {
    TSyncTrees trees;
    TfrmMain main(true);
    main.LoadJob(trees.Ini, nullptr);
    TModal::SetNextDialog(
        [](QDialog& Dialog) { QTest::mouseClick(Child<QPushButton>(&Dialog, "bCancel"), Qt::LeftButton); });
    // Only the confirmation is answered. No result box is queued, because a declined sync ends
    // without one.
    QTest::mouseClick(Child<QPushButton>(&main, "bSync"), Qt::LeftButton);
    QVERIFY(!FileExists(trees.Target + "/a.txt"));
    QVERIFY(Child<QTabWidget>(&main, "pcMain")->isEnabled());
  }

  // Over the deletion limit the window names the number and asks once more.
  void MassDeletionIsConfirmedTwice() {
    TSyncTrees trees;
    // Three files the master lacks would be deleted against a limit of one. The descriptor also
    // lies in the target but is not counted, hence "3 из 3" in the message.
    for (auto name : {"x1", "x2", "x3"}) WriteFile(trees.Target + "/" + name, "mine");
    WriteFile(trees.Ini, "[source]\r\nmaster=" + trees.Master + "\r\nlist=FileList.md5\r\nmaxdelete=1\r\n");
    TfrmMain main(true);
    main.LoadJob(trees.Ini, nullptr);
    QStringList shown;
    // Makes a handler for a given button. The list is held by reference, so it must outlive the
    // click; the handlers fill it in the order the dialogs open.
    auto answer = [&shown](const char* Button) {
      return [&shown, Button](QDialog& Dialog) {
        shown << Child<QPlainTextEdit>(&Dialog, "mData")->toPlainText();
        QTest::mouseClick(Child<QPushButton>(&Dialog, Button), Qt::LeftButton);
      };
    };
    TModal::SetNextDialog(answer("bOK"));
    TModal::SetNextDialog(answer("bCancel"));
    QTest::mouseClick(Child<QPushButton>(&main, "bSync"), Qt::LeftButton);
    QCOMPARE(shown.size(), 2);
    const QString why = "Синхронизация удалила бы 3 файлов из 3, больше допустимого (maxdelete=1)";
    // Both dialogs must name the reason, so the user has read it before the first OK and again
    // before the second question.
    QVERIFY2(shown[0].contains(why) && shown[1].contains(why), qPrintable(shown.join("\n---\n")));
    // Declining the second question drops the whole run: the files stay, and the copies from the
    // master are not made either.
    QVERIFY(FileExists(trees.Target + "/x1"));
    QVERIFY(!FileExists(trees.Target + "/a.txt"));
    // A refusal by the user is not reported as an error.
    QVERIFY(TModal::History().filter("error:").isEmpty());
  }

  // "Отмена" confirmed during the apply: the next per-file line that passes
  // the throttle ends the run, and nothing is reported.
  void CancelDuringApplyStopsSilently() {
    TSyncTrees trees;
    TfrmMain main(true);
    main.LoadJob(trees.Ini, nullptr);
    // The job's present front is wrapped, not replaced: notes still reach the window, only later.
    // The cancel is noticed at a line that passes the throttle, so without the delay a run over
    // three small files could end before one did.
    main.Sync().SetFront(std::make_shared<TSlowFileOpFront>(main.Sync().Front()));
    auto* cancel = Child<QPushButton>(&main.Prog(), "bCancel");
    // The cancel is set up inside the confirmation dialog, so it falls into the apply that
    // follows. The Yes answers the question that the cancel button asks.
    TModal::SetNextDialog([cancel](QDialog& Dialog) {
      // The click waits in the queue until the apply processes events.
      TModal::SetNextAnswer(QMessageBox::Yes);
      QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
      QTest::mouseClick(Child<QPushButton>(&Dialog, "bOK"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(&main, "bSync"), Qt::LeftButton);
    QVERIFY(main.Prog().Cancelled());
    // The apply had begun and a.txt was complete when the cancel took hold, so this is a stop in
    // the middle and not a refusal at the start.
    QVERIFY(FileExists(trees.Target + "/a.txt"));
    // Copies already under way may have finished, but the run did not: the
    // marker stays and says the target must be scanned.
    QVERIFY(FileExists(trees.Target + "/FileList.md5.dirty"));
    QStringList boxes = TModal::History();
    QVERIFY2(boxes.filter("error:").isEmpty() && boxes.filter("info:").isEmpty(),
             qPrintable(boxes.join('\n')));
    QStringList texts = ProtocolTexts(main);
    QVERIFY(texts.filter("ERROR:").isEmpty());
    // A cancelled task is closed like a finished one, with the closing line in the protocol and
    // the pages enabled again.
    QVERIFY(texts.contains("***Операция завершена"));
    QVERIFY(Child<QTabWidget>(&main, "pcMain")->isEnabled());
  }

  // A server that keeps the window waiting for its first reply: the window
  // still takes the click on "Отмена" during the wait, and the confirmed
  // cancel ends the run within a second, silently, long before the reply.
  void CancelEndsAWaitForTheServer() {
    // Shared between the peer's handler and the window's thread, hence atomic. holding tells that
    // the first request is being kept waiting, release lets it go. Both are declared before the
    // peer, so they outlive it.
    std::atomic<bool> holding{false}, release{false};
    orvex::test::FakeSyncPeer peer(
        {{"CAT", {"master=CAT\r\n", "", {}}}},
        [&](const orvex::test::PeerRequest&, int N) -> std::optional<orvex::test::PeerReply> {
          holding = N == 0;
          // Only the first request, N == 0, is held: up to 1000 pauses of 20 ms, about 20 seconds,
          // unless released. A run that ends within a second of the cancel cannot have been
          // waiting for this reply.
          for (int i = 0; N == 0 && i < 1000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          holding = false;
          return std::nullopt;
        });
    if (!peer.Ok()) QSKIP(qPrintable(QString::fromStdString(peer.SkipReason())));
    ScopedTempDir dir;
    std::string ini = dir / "target/job.ini";
    WriteFile(ini, "[source]\r\nmaster=CAT\r\nserver=" + peer.Address() + "\r\n");
    TfrmMain main(true);
    main.LoadJob(ini, nullptr);
    auto* cancel = Child<QPushButton>(&main.Prog(), "bCancel");
    QElapsedTimer sinceCancel;
    bool clickedDuringWait = false;
    QTimer poll;
    poll.setInterval(50);
    // This runs only if the window processes events while it waits for the server, which is half
    // of what the test is about. Ticks before the request has arrived do nothing.
    connect(&poll, &QTimer::timeout, cancel, [&] {
      if (!holding) return;
      // Stopped before the click, which opens a question of its own, so that another tick cannot
      // click a second time.
      poll.stop();
      clickedDuringWait = true;
      TModal::SetNextAnswer(QMessageBox::Yes);
      cancel->click();
      // Started once the click has returned, so the time counts from the confirmed cancel to the
      // end of the run.
      sinceCancel.start();
    });
    poll.start();
    QTest::mouseClick(Child<QPushButton>(&main, "bSync"), Qt::LeftButton);
    // Read straight after the run ends. If the cancel was never clicked the timer is not valid,
    // and -1 fails the range check below.
    qint64 waited = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    // Set before the first check: a failing check returns at once, and the peer would otherwise go
    // on holding its request for the rest of the 20 seconds.
    release = true;
    poll.stop();
    QVERIFY2(clickedDuringWait, "the window processed no events while it waited");
    QVERIFY(main.Prog().Cancelled());
    QVERIFY2(waited >= 0 && waited < 1000, qPrintable(QString("ended %1 ms after the cancel").arg(waited)));
    QStringList boxes = TModal::History();
    QVERIFY2(boxes.filter("error:").isEmpty() && boxes.filter("info:").isEmpty(),
             qPrintable(boxes.join('\n')));
    QVERIFY(Child<QTabWidget>(&main, "pcMain")->isEnabled());
  }

  void BuildAndCheckTheList() {
    TSyncTrees trees;
    WriteFile(trees.Target + "/x.txt", "x");
    TfrmMain main(true);
    main.LoadJob(trees.Ini, nullptr);
    TModal::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(Child<QPushButton>(&main, "bBuildList"), Qt::LeftButton);
    QString listPath = QString::fromStdString(trees.Target + "/FileList.md5");
    QCOMPARE(TModal::History().constLast(), QString("info: Список файлов \"%1\" перестроен.").arg(listPath));
    // The window refreshes the list facts by itself after a build; the test does not call
    // UpdateListInfo here.
    QVERIFY(Child<QLabel>(&main, "lList")->text().startsWith("Размер: "));

    // Created after the list was built, so the list does not know it. The box cbNew is ticked to
    // make the check look for such files as well.
    WriteFile(trees.Target + "/new.txt", "n");
    QTest::mouseClick(Child<QCheckBox>(&main, "cbNew"), Qt::LeftButton);
    QString shown;
    TModal::SetNextDialog([&shown](QDialog& Dialog) {
      shown = Child<QPlainTextEdit>(&Dialog, "mData")->toPlainText();
      Dialog.accept();
    });
    QTest::mouseClick(Child<QPushButton>(&main, "bListCheck"), Qt::LeftButton);
    // The report ends with the time taken. The number differs from run to run, so only its form is
    // matched, anchored at the end of the text.
    QVERIFY2(QRegularExpression("Время обработки: [0-9.]+ s$").match(shown).hasMatch(), qPrintable(shown));
    QVERIFY(ProtocolLines(main).join('\n').contains(QRegularExpression("Время обработки: [0-9.]+ s")));
  }

  void PrepareWithoutChangesAsksForNoFile() {
    TSyncTrees trees;
    ScopedTempDir empty;
    // Written again with an empty master and no list, so that nothing can be copied and no list
    // file has to be made.
    WriteFile(trees.Ini, "[source]\r\nmaster=" + empty.Path().string() + "\r\n");
    TfrmMain main(true);
    main.LoadJob(trees.Ini, nullptr);
    // The descriptor itself is the only file of the target; leave it out.
    main.Sync().Filter().ExMask = "*.ini";
    TModal::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(Child<QPushButton>(&main, "bSyncPrepare"), Qt::LeftButton);
    QStringList boxes = TModal::History();
    QVERIFY2(boxes.filter("info: Изменений не обнаружено при сихронизации").size() == 1,
             qPrintable(boxes.join('\n')));
    // No file name is queued either. With no changes the window must say so and end before it asks
    // where to save.
    QVERIFY(boxes.filter("save:").isEmpty());
  }

  void PrepareThenResume() {
    TSyncTrees trees;
    TfrmMain main(true);
    main.LoadJob(trees.Ini, nullptr);
    // A name without extension: the window makes two files of it, base.diff and base.list.
    std::string base = trees.Dir / "changes";
    TModal::SetNextFileName(QString::fromStdString(base));
    QTest::mouseClick(Child<QPushButton>(&main, "bSyncPrepare"), Qt::LeftButton);
    // Asked during the task: over the progress window, not under it.
    QCOMPARE(TModal::History().filter("save:").size(), 1);
    QCOMPARE(TModal::LastParent(), static_cast<QWidget*>(&main.Prog()));
    QVERIFY(FileExists(base + ".diff"));
    QVERIFY(FileExists(base + ".list"));
    // Preparing only computes the changes; the target is still untouched.
    QVERIFY(!FileExists(trees.Target + "/a.txt"));

    // Only the ".diff" is named when resuming. The change list is then confirmed as in a direct
    // sync, and the result box closes the run.
    TModal::SetNextFileName(QString::fromStdString(base + ".diff"));
    TModal::SetNextDialog([](QDialog& Dialog) { Dialog.accept(); });
    TModal::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(Child<QPushButton>(&main, "bSyncResume"), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(ReadFile(trees.Target + "/b.txt")), QString("beta"));
    // The window leaves the change set in place.
    QVERIFY(FileExists(base + ".diff"));
    QVERIFY(FileExists(base + ".list"));
  }

  void ErrorsGoToTheProtocolAndABox() {
    ScopedTempDir dir;
    TfrmMain main(true);
    // The job is filled in directly, without a descriptor. The master does not exist, so the sync
    // fails before there is a change to confirm.
    main.Sync().Settings().SetValue("master", dir / "missing");
    main.Sync().Filter().Dir = dir.Path().string();
    TLogRecorder log;
    QTest::mouseClick(Child<QPushButton>(&main, "bSync"), Qt::LeftButton);
    QStringList errors = TModal::History().filter("error:");
    QCOMPARE(errors.size(), 1);
    // The bare message is cut out of the box's record, so the protocol and the application log can
    // be held to the same wording without the test fixing it.
    QString message = errors[0].mid(QString("error: ").size());
    QCOMPARE(ProtocolTexts(main).filter("ERROR: "), QStringList{"ERROR: " + message});
    QVERIFY(log.Lines().contains("ERROR: " + message));
    // A failed run has to close its task too, or the window would stay disabled.
    QVERIFY(Child<QTabWidget>(&main, "pcMain")->isEnabled());
  }

  // FormCreate at an interactive start: the executable's ".bak" goes, the
  // INI file beside the executable is the descriptor.
  void InteractiveStartLoadsTheIniBesideTheExecutable() {
    // Both files lie beside the running test program, not in a temporary folder, so the INI file
    // is removed by hand further down.
    std::string ini = ChangeFileExt(ExecutablePath(), ".ini");
    std::string bak = ExecutablePath() + ".bak";
    WriteFile(ini, "[source]\r\nmaster=/from/beside\r\n");
    WriteFile(bak, "old program");
    {
      // false asks for the interactive start. The constructor does the work, so the checks follow
      // with no load in between.
      TfrmMain main(false);
      QCOMPARE(Child<QLineEdit>(&main, "eMaster")->text(), QString("/from/beside"));
      QCOMPARE(HistoryItems(main).value(0), QString::fromStdString(ini));
      QVERIFY(!FileExists(bak));
    }
    DeleteFile(ini);
    TfrmMain batch(true);
    QCOMPARE(Child<QLineEdit>(&batch, "eMaster")->text(), QString());
  }

 private:
  // Lives as long as the test object, so the configuration folders set in init stay in place
  // through all the tests and go when the object does.
  ScopedTempDir FConfig;
};

QTEST_MAIN(TfrmMainTest)
#include "main_window_test.moc"
