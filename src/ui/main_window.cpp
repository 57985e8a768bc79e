/*
 * Builds the main window and ties its controls to a sync job. Edits are written into the job as
 * they change, buttons start its operations, and UpdateFields copies the job's state back into the
 * controls. The control signals run their handlers through Guard, where exceptions end. Reports
 * from the job arrive through the window front and go to the progress window and to a protocol
 * page filled in batches. The descriptor history is read in the constructor, shown in the
 * descriptor box and stored in the destructor.
 */
#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "base/exceptions.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "shell/shell_texts.h"
#include "sync/descriptor.h"
#include "sync/serv_sync.h"
#include "ui/filter_dialog.h"
#include "ui/gui_front.h"
#include "ui/history.h"
#include "ui/link_label.h"
#include "ui/list_dialog.h"
#include "ui/modal.h"
#include "ui/progress_window.h"
#include "ui/ui_texts.h"
#include "util/date_time.h"
#include "util/sections.h"
#include "util/size_text.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// Suggestions only: the list box is editable and takes other names too.
constexpr std::string_view kListItems[] = {"FileList.md5", "FileList.sfv", "FileList.csv"};

constexpr int kClientWidth = 665;
constexpr int kClientHeight = 426;
// Protocol lines are appended in batches of at most this many, or after
// this long.
constexpr int kLogBatchLines = 2000;
constexpr int kLogFlushMs = 100;

}  // namespace

TfrmMain::TfrmMain(bool Batch, QWidget* Parent)
    : QWidget(Parent), TJobControl(std::make_shared<TGUIFront>(this)) {
  // The base class was just given a TGUIFront, which is what makes the static cast valid. The
  // typed pointer is kept so that the destructor can detach the window.
  FGUIFront = std::static_pointer_cast<TGUIFront>(FSync->Front());
  setObjectName("frmMain");
  setWindowTitle(QText(kTextCaption));
  CreateControls();
  // Needed before the descriptor is loaded below: an error there reaches DialogParent, which
  // dereferences FProg, and AddLogLine, which uses FLogTimer.
  FProg = std::make_unique<TfrmProg>();
  FLogTimer = new QTimer(this);
  FLogTimer->setSingleShot(true);
  FLogTimer->setInterval(kLogFlushMs);
  connect(FLogTimer, &QTimer::timeout, this, [this] { FlushLog(); });

  // FormCreate; the job with its window front exists already.
  DeleteExecutableBackup();
  orvex::LoadHistory(FHistory);
  FillHistoryBox();
  UpdateFields();
  if (!Batch) {
    std::string ini = ProgramIniFile();
    // Guard keeps an error in this descriptor from leaving the constructor, so the window still
    // opens.
    if (FileExists(ini)) Guard([&] { LoadJob(ini, nullptr); });
  }
}

TfrmMain::~TfrmMain() {
  // FormDestroy. The job may still report while it writes its descriptor
  // back; by then there are no widgets to show it in.
  FGUIFront->SetMain(nullptr);
  try {
    // An exception must not leave a destructor, so a failed save is only logged.
    orvex::SaveHistory(FHistory);
  } catch (const std::exception& e) {
    LogFmt(kTextAppError, {std::string(e.what())}, kLogError);
  }
}

void TfrmMain::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName("pcMain");
  outer->addWidget(pcMain);

  // ---- page "Источник" ----
  tsSource = new QWidget();
  tsSource->setObjectName("tsSource");
  auto* source = new QVBoxLayout(tsSource);

  auto* top = new QGridLayout();
  Label2 = new QLabel(QText(kTextDescriptor), tsSource);
  Label2->setObjectName("Label2");
  cbIni = new QComboBox(tsSource);
  cbIni->setObjectName("cbIni");
  cbIni->setEditable(true);
  // The items mirror FHistory and are rebuilt by FillHistoryBox; with another policy Qt would add
  // typed text on Enter by itself.
  cbIni->setInsertPolicy(QComboBox::NoInsert);
  // Equal to kHistoryMax, so a full history fits in the box.
  cbIni->setMaxCount(10);
  // The width comes from a minimum length instead of the longest item, so a long path does not
  // stretch the window.
  cbIni->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbIni->setMinimumContentsLength(20);
  {
    // The face colour marks the box as a chooser rather than a plain field.
    QPalette palette = cbIni->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    cbIni->setPalette(palette);
  }
  lSave = new TLinkLabel(QText(kTextSave), tsSource);
  lSave->setObjectName("lSave");
  lLoad = new TLinkLabel(QText(kTextLoad), tsSource);
  lLoad->setObjectName("lLoad");
  Label2->setBuddy(cbIni);

  Label1 = new QLabel(QText(kTextDirectory), tsSource);
  Label1->setObjectName("Label1");
  eDir = new QLineEdit(tsSource);
  eDir->setObjectName("eDir");
  Label1->setBuddy(eDir);
  lDir = new TLinkLabel(QText(kTextChoose), tsSource);
  lDir->setObjectName("lDir");
  bFilter = new QPushButton(QText(kTextFilter), tsSource);
  bFilter->setObjectName("bFilter");

  top->addWidget(Label2, 0, 0);
  top->addWidget(cbIni, 0, 1);
  top->addWidget(lSave, 0, 2);
  top->addWidget(lLoad, 0, 3);
  top->addWidget(Label1, 1, 0);
  top->addWidget(eDir, 1, 1);
  top->addWidget(lDir, 1, 2);
  top->addWidget(bFilter, 1, 3);
  top->setColumnStretch(1, 1);
  source->addLayout(top);

  gbList = new QGroupBox(QText(kTextListGroup), tsSource);
  gbList->setObjectName("gbList");
  auto* list = new QGridLayout(gbList);
  Label3 = new QLabel(QText(kTextFile), gbList);
  Label3->setObjectName("Label3");
  cbList = new QComboBox(gbList);
  cbList->setObjectName("cbList");
  cbList->setEditable(true);
  cbList->setInsertPolicy(QComboBox::NoInsert);
  for (std::string_view item : kListItems) cbList->addItem(QText(item));
  cbList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbList->setMinimumContentsLength(16);
  Label3->setBuddy(cbList);
  bBuildList = new QPushButton(QText(kTextBuild), gbList);
  bBuildList->setObjectName("bBuildList");
  bListCheck = new QPushButton(QText(kTextCheck), gbList);
  bListCheck->setObjectName("bListCheck");
  lList = new QLabel(gbList);
  lList->setObjectName("lList");
  // File names and error texts may contain < or &, which must not be read as markup.
  lList->setTextFormat(Qt::PlainText);
  // A long error text must not widen the window.
  lList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lList->setMinimumWidth(200);
  cbNew = new QCheckBox(QText(kTextScanNew), gbList);
  cbNew->setObjectName("cbNew");
  list->addWidget(Label3, 0, 0);
  list->addWidget(cbList, 0, 1);
  list->addWidget(bBuildList, 0, 2);
  list->addWidget(bListCheck, 0, 3);
  list->addWidget(lList, 1, 1);
  list->addWidget(cbNew, 1, 2, 1, 2);
  list->setColumnStretch(1, 1);
  source->addWidget(gbList);

  gbSync = new QGroupBox(QText(kTextSyncGroup), tsSource);
  gbSync->setObjectName("gbSync");
  auto* sync = new QGridLayout(gbSync);
  Label4 = new QLabel(QText(kTextMaster), gbSync);
  Label4->setObjectName("Label4");
  eMaster = new QLineEdit(gbSync);
  eMaster->setObjectName("eMaster");
  Label4->setBuddy(eMaster);
  lbl1 = new QLabel(QText(kTextServer), gbSync);
  lbl1->setObjectName("lbl1");
  eServer = new QLineEdit(gbSync);
  eServer->setObjectName("eServer");
  lbl1->setBuddy(eServer);
  bSync = new QPushButton(QText(kTextSync), gbSync);
  bSync->setObjectName("bSync");
  bSync->setToolTip(QText(kTextSyncHint));
  bSyncPrepare = new QPushButton(QText(kTextPrepare), gbSync);
  bSyncPrepare->setObjectName("bSyncPrepare");
  bSyncPrepare->setToolTip(QText(kTextPrepareHint));
  bSyncResume = new QPushButton(QText(kTextResume), gbSync);
  bSyncResume->setObjectName("bSyncResume");
  bSyncResume->setToolTip(QText(kTextResumeHint));
  sync->addWidget(Label4, 0, 0);
  sync->addWidget(eMaster, 0, 1, 1, 3);
  sync->addWidget(lbl1, 1, 0);
  sync->addWidget(eServer, 1, 1, 1, 3);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(bSync);
  buttons->addWidget(bSyncPrepare);
  buttons->addWidget(bSyncResume);
  sync->addLayout(buttons, 2, 0, 1, 4);
  sync->setColumnStretch(1, 1);
  source->addWidget(gbSync);
  source->addStretch(1);

  pcMain->addTab(tsSource, QText(kTextSourcePage));

  // ---- page "Протокол" ----
  tsLog = new QWidget();
  tsLog->setObjectName("tsLog");
  auto* log = new QVBoxLayout(tsLog);
  mLog = new QPlainTextEdit(tsLog);
  mLog->setObjectName("mLog");
  mLog->setReadOnly(true);
  mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  log->addWidget(mLog);
  pcMain->addTab(tsLog, QText(kTextLogPage));
  pcMain->setCurrentWidget(tsSource);

  // The tab order follows the layout: left to right, top to bottom.
  QWidget* order[] = {cbIni,      lSave, lLoad,   eDir,    lDir,  bFilter,      cbList,     bBuildList,
                      bListCheck, cbNew, eMaster, eServer, bSync, bSyncPrepare, bSyncResume};
  // Links neighbours in pairs: 15 widgets need 14 calls, so the loop stops one short of the end.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);

  // Selecting a history entry loads it; typing is handled apart (cbIniTyped).
  connect(cbIni, &QComboBox::textActivated, this, [this] { Guard([this] { cbIniChange(); }); });
  // textEdited comes only from the user's typing, not from setEditText, so names the program puts
  // into the box do not start a load.
  connect(cbIni->lineEdit(), &QLineEdit::textEdited, this, [this] { Guard([this] { cbIniTyped(); }); });
  // Comes on Enter or when the field loses the focus.
  connect(cbIni->lineEdit(), &QLineEdit::editingFinished, this, [this] { Guard([this] { cbIniDone(); }); });
  connect(lSave, &TLinkLabel::clicked, this, [this] { Guard([this] { lSaveClick(); }); });
  connect(lLoad, &TLinkLabel::clicked, this, [this] { Guard([this] { lLoadClick(); }); });
  // Unlike textEdited, textChanged also fires for setText, so a directory set by the program
  // reaches the job through the same handler.
  connect(eDir, &QLineEdit::textChanged, this, [this] { Guard([this] { eDirChange(); }); });
  connect(lDir, &TLinkLabel::clicked, this, [this] { Guard([this] { lDirClick(); }); });
  connect(bFilter, &QPushButton::clicked, this, [this] { Guard([this] { bFilterClick(); }); });
  connect(cbList, &QComboBox::editTextChanged, this, [this] { Guard([this] { cbListChange(); }); });
  connect(eMaster, &QLineEdit::textChanged, this, [this] { Guard([this] { eMasterChange(); }); });
  connect(eServer, &QLineEdit::textChanged, this, [this] { Guard([this] { eServerChange(); }); });
  connect(bBuildList, &QPushButton::clicked, this, [this] { Guard([this] { bBuildListClick(); }); });
  connect(bListCheck, &QPushButton::clicked, this, [this] { Guard([this] { bListCheckClick(); }); });
  connect(bSync, &QPushButton::clicked, this, [this] { Guard([this] { bSyncClick(); }); });
  connect(bSyncPrepare, &QPushButton::clicked, this, [this] { Guard([this] { bSyncPrepareClick(); }); });
  connect(bSyncResume, &QPushButton::clicked, this, [this] { Guard([this] { bSyncResumeClick(); }); });
}

// Exceptions must not travel through Qt's signal delivery, so handlers run in here. EAbort is
// caught first, so that it ends silently and does not reach the error box. Handlers that have to
// refresh something after a failure catch, refresh and rethrow to this point.
template <typename F>
void TfrmMain::Guard(F&& Handler) {
  try {
    Handler();
  } catch (const EAbort&) {
    // A cancel the user confirmed: nothing to report.
  } catch (const std::exception& e) {
    AppException(e);
  }
}

// ---- handlers ----

void TfrmMain::cbIniChange() { LoadJob(Trim(cbIni->currentText().toStdString()), nullptr); }

void TfrmMain::cbIniTyped() {
  // Every keystroke would otherwise load each prefix of a path as a list
  // file and make it the target directory; only a text that names an
  // existing file, or a descriptor to be created, is loaded.
  std::string name = Trim(cbIni->currentText().toStdString());
  // The name test lets through a descriptor that does not exist yet; other text has to name a file
  // on disk.
  if (!FileExists(name) && DescriptorKindOf(name) == dkNone) return;
  // While this is set SetDescriptorName returns at once, so the load can neither rewrite the box
  // under the cursor nor put a half-typed path into the history.
  FTypingIni = true;
  try {
    LoadJob(name, nullptr);
  } catch (...) {
    // Reset on failure too, or later descriptor names would no longer be shown.
    FTypingIni = false;
    throw;
  }
  FTypingIni = false;
  // Reached only after a load that succeeded; it tells cbIniDone that the history update is still
  // due.
  FTypedIni = true;
}

void TfrmMain::cbIniDone() {
  if (!FTypedIni) return;
  // Cleared before the work, so a further editingFinished without new typing does nothing.
  FTypedIni = false;
  const std::string& path = FSync->DescriptorFile();
  if (path == Trim(cbIni->currentText().toStdString())) {
    // Typed exactly as the job names it: the box is right, the history
    // still takes it.
    AddMRU(FHistory, path, kHistoryMax);
    FillHistoryBox();
  } else {
    // The job's path differs from the typed text here, so this call both records it and puts it
    // into the box.
    SetDescriptorName(path);
  }
}

void TfrmMain::lSaveClick() {
  QString fileName;
  TFileDialogSpec spec{"", QText(kTextDescriptorFilter), "sfv",
                       QString::fromStdString(Trim(cbIni->currentText().toStdString()))};
  if (!TModal::SaveFile(this, spec, fileName)) return;
  FSync->SaveDescriptor(fileName.toStdString());
  // The name is read back from the job, not taken from the dialog, so the box shows what the job
  // holds.
  SetDescriptorName(FSync->DescriptorFile());
}

void TfrmMain::lLoadClick() {
  QString fileName;
  TFileDialogSpec spec{"", QText(kTextOpenFilter), "ini",
                       QString::fromStdString(Trim(cbIni->currentText().toStdString()))};
  if (!TModal::OpenFile(this, spec, fileName)) return;
  LoadJob(fileName.toStdString(), nullptr);
}

void TfrmMain::eDirChange() {
  // Only the job's copy is trimmed. The edit keeps its blanks, so typing is not disturbed.
  FSync->Filter().Dir = Trim(eDir->text().toStdString());
  UpdateListInfo();
}

void TfrmMain::lDirClick() {
  QString folder = eDir->text().trimmed();
  if (!TModal::BrowseFolder(this, QText(kTextChooseFolder), folder)) return;
  // A different folder fires textChanged, and eDirChange stores it in the job. The same folder
  // fires nothing, and the call below still refreshes the list facts.
  eDir->setText(folder);
  UpdateListInfo();
}

// The dialog works on the job's own filter, so OK takes effect in the job at once.
void TfrmMain::bFilterClick() { EditFileFilter(FSync->Filter(), this); }

void TfrmMain::cbListChange() {
  FSync->SetListName(Trim(cbList->currentText().toStdString()));
  UpdateListInfo();
}

void TfrmMain::eMasterChange() { FSync->Settings().SetValue(kKeyMaster, eMaster->text().toStdString()); }

// Runs at each change of the text, typed or set by UpdateFields. The job need not be a TServSync;
// for other jobs the cast gives null and only the setting is stored.
void TfrmMain::eServerChange() {
  FSync->Settings().SetValue(kKeyServer, Trim(eServer->text().toStdString()));
  // The next sync, resume or prepare connects to the server now named.
  if (auto* served = dynamic_cast<TServSync*>(FSync.get())) served->SetSource(nullptr);
}

void TfrmMain::bBuildListClick() {
  std::string path = BuildList();
  // Done before the modal box opens, so the new size and time already show behind it.
  UpdateListInfo();
  TModal::Information(this, QString::fromStdString(Format(kTextListRebuilt, {path})));
}

void TfrmMain::bListCheckClick() {
  TCheckResult result = CheckList(cbNew->isChecked());
  AddLogLine(result.Text);
  // Puts the result on the protocol page before the dialog opens, without waiting for the timer.
  FlushLog();
  // The dialog serves only to show the result; whether it ends with OK or Cancel makes no
  // difference.
  ShowListDialog("", result.Text, this);
}

void TfrmMain::bSyncClick() {
  // The run stores a new list file, also when it fails later on.
  try {
    StartSync();
  } catch (...) {
    // Refreshed before the exception moves on to Guard, whose message box would otherwise stand
    // over outdated list facts.
    UpdateListInfo();
    throw;
  }
  UpdateListInfo();
}

void TfrmMain::bSyncPrepareClick() {
  // PrepareSync gets its two file names through this callback, and false tells it that the user
  // cancelled. The base /tmp/site gives /tmp/site.diff and /tmp/site.list.
  PrepareSync([this](std::string& DiffFile, std::string& ListFile) {
    // The name as typed is the base of both files: no extension is added.
    QString base;
    // Asked while the progress window is on top: owned by it, or hidden.
    if (!TModal::SaveFile(DialogParent(), TFileDialogSpec{}, base)) return false;
    DiffFile = base.toStdString() + ".diff";
    ListFile = base.toStdString() + ".list";
    return true;
  });
}

void TfrmMain::bSyncResumeClick() {
  QString fileName;
  if (!TModal::OpenFile(this, TFileDialogSpec{"", QText(kTextDiffFilter), "", ""}, fileName)) return;
  try {
    // The list facts are refreshed whether this returns or throws, as after a full sync.
    ResumeSync(fileName.toStdString());
  } catch (...) {
    UpdateListInfo();
    throw;
  }
  UpdateListInfo();
}

// ---- window side of the job's operations ----

void TfrmMain::UpdateFields() {
  // An edit whose text really changes runs its change handler, which stores the value back into
  // the job, so both sides agree afterwards.
  SetEditText(eMaster, FSync->Settings().Values(kKeyMaster));
  {
    // setEditText would fire editTextChanged, and cbListChange would hand the job the name it has
    // just supplied.
    QSignalBlocker blocker(cbList);
    cbList->setEditText(QString::fromStdString(FSync->ListName()));
  }
  SetEditText(eDir, FSync->Filter().Dir);
  // List name and directory can be edited only with a dkIni descriptor; for other kinds they are
  // shown but locked.
  bool ini = FSync->DescriptorKind() == dkIni;
  cbList->setEnabled(ini);
  eDir->setEnabled(ini);
  lDir->setEnabled(ini);
  // Called explicitly because the list box is blocked above and an unchanged directory fires no
  // signal, so nothing else is sure to refresh the facts.
  UpdateListInfo();
  SetDescriptorName(FSync->DescriptorFile());
  SetEditText(eServer, FSync->Settings().Values(kKeyServer));
}

void TfrmMain::SetEditText(QLineEdit* Edit, const std::string& Text) {
  QString text = QString::fromStdString(Text);
  // setText signals a change only when the text differs, so the change
  // handler runs exactly for changed values.
  if (Edit->text() != text) Edit->setText(text);
}

// Records Path in the history and shows it. When the box already holds it nothing happens, so
// repeated calls from UpdateFields leave the history as it is.
void TfrmMain::SetDescriptorName(const std::string& Path) {
  if (FTypingIni) return;
  if (Path == Trim(cbIni->currentText().toStdString())) return;
  AddMRU(FHistory, Path, kHistoryMax);
  FillHistoryBox();
  // Has to follow FillHistoryBox, which puts the previous text back into the box.
  QSignalBlocker blocker(cbIni);
  cbIni->setEditText(QString::fromStdString(Path));
}

void TfrmMain::FillHistoryBox() {
  QSignalBlocker blocker(cbIni);
  // clear() also empties the edit field, so the text is saved here and restored after the refill.
  QString text = cbIni->currentText();
  cbIni->clear();
  for (int i = 0; i < FHistory.Count(); ++i) cbIni->addItem(QString::fromStdString(FHistory[i]));
  cbIni->setEditText(text);
}

void TfrmMain::UpdateListInfo() {
  QString text;
  bool red = false;
  // An error from the path or file lookup ends up in the label. Text-change handlers call this
  // method, and an exception from here would open a message box at each keystroke.
  try {
    std::string path = FSync->ListPath();
    // An unset path or directory is a normal state, so its text is not red.
    if (Trim(path).empty() || Trim(FSync->Filter().Dir).empty()) {
      text = QText(kTextNoList);
    } else {
      TDateTime time = 0;
      std::int64_t size = FileSizeAndTime(path, true, time);
      // Only a negative size means the file is missing; 0 is an empty list file and is shown with
      // its facts.
      if (size < 0) {
        text = QText(kTextFileNotFound);
        red = true;
      } else {
        text = QString::fromStdString(Format(kTextListFacts, {SizeToText(1, size), DateTimeToStr(time)}));
      }
    }
  } catch (const std::exception& e) {
    text = QString::fromStdString(e.what());
    red = true;
  }
  lList->setText(text);
  // A style sheet, not the palette, so the colour holds under every style.
  lList->setStyleSheet(red ? "QLabel { color: red; }" : "");
}

// Queues the line instead of showing it, as per-file lines can arrive very fast. The time is taken
// here, so it tells when the line came in, not when it was displayed.
void TfrmMain::AddLogLine(const std::string& Text) {
  FPendingLog << "[" + QString::fromStdString(TimeToLogText(LocalNow())) + "] " +
                     QString::fromStdString(Text);
  if (FPendingLog.size() >= kLogBatchLines) {
    FlushLog();
  } else if (!FLogTimer->isActive()) {
    // Started only when idle. A line at 0 ms and one at 60 ms both appear at about 100 ms; a
    // restart for each line would postpone the flush as long as lines keep coming.
    FLogTimer->start();
  }
}

void TfrmMain::FlushLog() {
  // The pending lines go out now, so the timer has nothing left to do; the next AddLogLine starts
  // it again.
  FLogTimer->stop();
  // appendPlainText adds an empty paragraph even for empty text.
  if (FPendingLog.isEmpty()) return;
  // One append for the whole batch spares the editor an update for each line.
  mLog->appendPlainText(FPendingLog.join('\n'));
  FPendingLog.clear();
}

void TfrmMain::AddLogLineFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
  AddLogLine(Format(Fmt, Args));
}

// The front calls this for a task line with text and HideProgress for an empty one. The pages are
// locked and unlocked only when BeginTask and EndTask return true, so the two calls have to be
// paired.
void TfrmMain::ShowProgress(const std::string& Title) {
  if (FProg->BeginTask(Title)) pcMain->setEnabled(false);
}

void TfrmMain::HideProgress() {
  if (FProg->EndTask(std::string(kTextDone))) {
    pcMain->setEnabled(true);
    AddLogLine("***" + std::string(kTextDone));
    // Shows the closing line at once, together with the lines still waiting before it.
    FlushLog();
  }
}

// Gives the window a new dialog should belong to. The progress window stays owned by FProg, and
// callers only borrow the pointer.
QWidget* TfrmMain::DialogParent() {
  if (FProg->isVisible()) return FProg.get();
  return this;
}

void TfrmMain::AppException(const std::exception& E) {
  std::string message = E.what();
  AddLogLineFmt(kTextAppError, {message});
  // The message box below waits for the user, so the protocol page is brought up to date first.
  FlushLog();
  LogFmt(kTextAppError, {message}, kLogNote);
  TModal::Error(DialogParent(), QString::fromStdString(message));
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
  // Closing while a task runs would destroy the job under it: ask to cancel.
  if (FProg->Depth() > 0) {
    Event->ignore();
    // This only asks. A confirmed cancel takes effect at a later per-file line, where SetDetail
    // throws EAbort out of the job. The window stays open meanwhile and has to be closed again
    // after the task has ended.
    FProg->bCancelClick();
    return;
  }
  QWidget::closeEvent(Event);
}

}  // namespace orvex
