#pragma once
// TfrmProg: the progress window shown while a task runs, and the only place
// where a running operation can be cancelled.
//
// Task levels nest: BeginTask opens a level, EndTask closes one, and only
// the outermost pair shows and hides the window. A cancel confirmed with the
// "Отмена" button does not stop work at once: it is remembered, and the next
// SetDetail raises EAbort, which unwinds the running operation. The window
// keeps the program responsive by processing pending events in BeginTask,
// EndTask, SetStage and SetDetail: that is how a click on "Отмена" arrives
// during long work on the main thread. While a task is open the window is
// also the wait hook (platform/signals.h): a wait for the server processes
// events every 200 ms and ends as EAbort once a cancel is confirmed. Main
// thread only.

#include <QWidget>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvex {

class TfrmProg : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmProg(QWidget* Parent = nullptr);
  ~TfrmProg() override;

  // Opens a task level titled Title; true when this call showed the window
  // (no level was open). The outermost call clears a pending cancel.
  bool BeginTask(const std::string& Title);
  // Closes one level; when none stays open, the detail line shows Text and
  // the window hides. True when no level is open afterwards.
  bool EndTask(const std::string& Text);
  // The task line shows Text.
  void SetStage(const std::string& Text);
  // The detail line shows Text. Throws EAbort when the user has confirmed a
  // cancel (the text stays shown).
  void SetDetail(const std::string& Text);
  // The bar: Max first, then Position; the minimum is 0.
  void SetProgress(int Position, int Max);

  bool Cancelled() const { return FCancelled; }
  int Depth() const { return FDepth; }

  // Asks whether to cancel; Yes marks the running task as cancelled.
  void bCancelClick();

 protected:
  // The window has no close button; Alt+F4 or the window manager's close
  // asks the cancel question instead of hiding a running task.
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void ProcessEvents();

  QLabel* lTask;
  QLabel* lMsg;
  QProgressBar* pb;
  QPushButton* bCancel;
  bool FCancelled = false;
  int FDepth = 0;
  bool FAsking = false;
};

}  // namespace orvex
