#pragma once
// TfrmMain: the main window. It shows and edits the current job's
// descriptor, target directory, list file, master and server, runs the job's
// operations from its buttons, keeps a time-stamped protocol of everything
// the job reports, and remembers the last ten descriptors.
//
// The job itself, loading a descriptor, the sync and resume runs, the
// history file and the error handler are the window-free job control it
// derives from; this class adds the widgets, their handlers and the window
// side of those operations (UpdateFields, the protocol, the progress
// window). Errors out of a handler go to AppException (a protocol line, a
// log line, an error box); a cancel (EAbort) shows nothing. While a task
// runs the page control is disabled and only "Отмена" answers.
// Main thread only.

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/format.h"
#include "shell/job_control.h"
#include "util/string_list.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace orvex {

class TfrmProg;
class TGUIFront;
class TLinkLabel;

class TfrmMain : public QWidget, public TJobControl {
  Q_OBJECT

 public:
  // FormCreate. Batch: no interactive start-up descriptor is loaded.
  explicit TfrmMain(bool Batch = false, QWidget* Parent = nullptr);
  // FormDestroy: the history saved, the job destroyed (which writes a
  // modified descriptor back).
  ~TfrmMain() override;

  // ---- handlers ----
  void cbIniChange();
  // A keystroke in cbIni: loads the text when it names a file or a new
  // descriptor, without rewriting the box under the cursor.
  void cbIniTyped();
  // Typing in cbIni ended: the box shows the job's descriptor and the
  // history takes it.
  void cbIniDone();
  void lSaveClick();
  void lLoadClick();
  void eDirChange();
  void lDirClick();
  void bFilterClick();
  void cbListChange();
  void eMasterChange();
  void eServerChange();
  void bBuildListClick();
  void bListCheckClick();
  void bSyncClick();
  void bSyncPrepareClick();
  void bSyncResumeClick();

  // ---- window side of the job's operations ----
  // Copies the job into the controls (change handlers run only for values
  // that change; cbIni and cbList set by the program run none).
  void UpdateFields() override;
  // cbIni := Path unless it already shows it; the text enters the history.
  void SetDescriptorName(const std::string& Path);
  // lList := facts of the list file, in red when it is missing or unusable.
  void UpdateListInfo();
  // One protocol line: "[hh:nn:ss.zzz] " + Text, stamped now. Lines are
  // shown in batches (see FlushLog): one append per line would cost more
  // than the work it reports on a tree of many files.
  void AddLogLine(const std::string& Text);
  // Shows the protocol lines not shown yet. Runs from a short timer, at the
  // end of every task and before every box.
  void FlushLog();
  void AddLogLineFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args);
  // One task level of the progress window; the page control is disabled
  // while the window is open.
  void ShowProgress(const std::string& Title);
  void HideProgress();
  // The error handler: protocol line, log line, error box.
  void AppException(const std::exception& E);

  TfrmProg& Prog() { return *FProg; }
  // The owner of a box or dialog shown now: the progress window while it is
  // open (it stays on top, and would hide a box owned by the main window),
  // otherwise the main window.
  QWidget* DialogParent();
  // The descriptor history, newest first (the items of cbIni).
  const TStringList& History() const { return FHistory; }
  // Tick of the last throttled per-file update of the window front.
  std::int64_t FLastProgressTick = 0;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void CreateControls();
  // Runs a handler under the error handler: nothing escapes into Qt's loop.
  template <typename F>
  void Guard(F&& Handler);
  void FillHistoryBox();
  void SetEditText(QLineEdit* Edit, const std::string& Text);

  std::unique_ptr<TfrmProg> FProg;
  // The front made for the first job: detached from the window when it is
  // destroyed, whichever front the job holds by then.
  std::shared_ptr<TGUIFront> FGUIFront;
  QStringList FPendingLog;
  QTimer* FLogTimer;
  TStringList FHistory;

  QTabWidget* pcMain;
  QWidget* tsSource;
  QWidget* tsLog;
  QLabel* Label2;
  QComboBox* cbIni;
  TLinkLabel* lSave;
  TLinkLabel* lLoad;
  QLabel* Label1;
  QLineEdit* eDir;
  TLinkLabel* lDir;
  QPushButton* bFilter;
  QGroupBox* gbList;
  QLabel* Label3;
  QComboBox* cbList;
  QLabel* lList;
  QPushButton* bBuildList;
  QPushButton* bListCheck;
  QCheckBox* cbNew;
  QGroupBox* gbSync;
  QLabel* Label4;
  QLineEdit* eMaster;
  QLabel* lbl1;
  QLineEdit* eServer;
  QPushButton* bSync;
  QPushButton* bSyncPrepare;
  QPushButton* bSyncResume;
  QPlainTextEdit* mLog;

  // The user is typing in cbIni: the box is not rewritten under the cursor.
  bool FTypingIni = false;
  // A typed text was loaded; editing's end puts the job's name in the box.
  bool FTypedIni = false;
};

}  // namespace orvex
