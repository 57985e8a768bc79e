/*
 * Puts each question to the user through one sequence: it is recorded in the history, a queued
 * answer is taken if there is one, non-interactive mode otherwise gives the default, and only then
 * does a dialog wait for the user. A queued file name stands in for its dialog, while a queued box
 * answer or handler acts on the real one. Queues, mode flag, history and last owner are one static
 * state shared by all calls, so an answer must be queued before the call it is meant for.
 */
#include "ui/modal.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>

namespace orvex {

namespace {

// A test that queued an answer gets it within this time, or the box closes
// with its default: a window test never waits on a box for longer.
constexpr int kTestBackstopMs = 10000;

// Each sort of question has its own queue, so a waiting file name does not block a box answer;
// order matters only within one queue.
struct THooks {
  bool NonInteractive = false;
  std::deque<QMessageBox::StandardButton> Answers;
  std::deque<QString> FileNames;
  std::deque<std::function<void(QDialog&)>> Dialogs;
  QStringList History;
  // Turns null by itself when the widget is destroyed, so a closed window leaves no dangling owner
  // here.
  QPointer<QWidget> LastParent;
};

THooks& Hooks() {
  static THooks hooks;
  return hooks;
}

// No value means nothing was queued. That differs from a queued empty file name, which is an
// answer and cancels.
template <typename T>
std::optional<T> TakeFront(std::deque<T>& Queue) {
  if (Queue.empty()) return std::nullopt;
  T value = std::move(Queue.front());
  Queue.pop_front();
  return value;
}

// One entry of the history, with the owner it was shown over.
void Record(const QString& Entry, QWidget* Parent) {
  Hooks().History << Entry;
  Hooks().LastParent = Parent;
}

// Shows Box modally. With a queued answer the box is shown and the answer
// clicked from the event loop, so the real box goes through its real exec.
QMessageBox::StandardButton ExecBox(QMessageBox& Box, QMessageBox::StandardButton Default) {
  auto& hooks = Hooks();
  auto answer = TakeFront(hooks.Answers);
  if (!answer && hooks.NonInteractive) return Default;
  if (answer) {
    QMessageBox::StandardButton chosen = *answer;
    // Even with zero delay the click waits for the event loop that exec() starts below, so the
    // timer has to be set first. Box is the context object: the timer goes with it, and the
    // captured reference is not used after its end.
    QTimer::singleShot(0, &Box, [&Box, chosen] {
      if (QAbstractButton* button = Box.button(chosen)) {
        button->click();
      } else {
        // Without such a button the queued value itself becomes the result: Ok queued for a Yes/No
        // box comes back as Ok, and ConfirmWarning returns false.
        Box.done(chosen);
      }
    });
    QTimer::singleShot(kTestBackstopMs, &Box, [&Box, Default] { Box.done(Default); });
  }
  int result = Box.exec();
  return static_cast<QMessageBox::StandardButton>(result);
}

// A name typed without an extension gets the dialog's default extension,
// like the file dialog itself does.
QString WithDefaultExt(const QString& Name, const QString& DefaultExt) {
  // The suffix is whatever follows the last dot: with "sfv" as the default, "list" becomes
  // "list.sfv", while "list.md5" and "v1.2" stay as they are.
  if (Name.isEmpty() || DefaultExt.isEmpty() || !QFileInfo(Name).suffix().isEmpty()) return Name;
  return Name + "." + DefaultExt;
}

bool RunFileDialog(QWidget* Parent, const TFileDialogSpec& Spec, QFileDialog::AcceptMode Mode,
                   QString& FileName) {
  auto& hooks = Hooks();
  Record((Mode == QFileDialog::AcceptSave ? "save: " : "open: ") + Spec.Title, Parent);
  if (auto name = TakeFront(hooks.FileNames)) {
    if (name->isEmpty()) return false;
    FileName = Mode == QFileDialog::AcceptSave ? WithDefaultExt(*name, Spec.DefaultExt) : *name;
    return true;
  }
  if (hooks.NonInteractive) return false;

  QFileDialog dialog(Parent, Spec.Title);
  dialog.setAcceptMode(Mode);
  dialog.setFileMode(Mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!Spec.Filter.isEmpty()) dialog.setNameFilters(TModal::NameFilters(Spec.Filter));
  dialog.setDefaultSuffix(Spec.DefaultExt);
  if (!Spec.FileName.isEmpty()) {
    // A preset folder is opened with no name selected. For a preset file the folder is set only if
    // it exists, but the name is offered either way.
    QFileInfo preset(Spec.FileName);
    if (preset.isDir()) {
      dialog.setDirectory(preset.absoluteFilePath());
    } else {
      if (preset.dir().exists()) dialog.setDirectory(preset.absolutePath());
      dialog.selectFile(preset.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().constFirst();
  return true;
}

}  // namespace

void TModal::Information(QWidget* Parent, const QString& Text) {
  Record("info: " + Text, Parent);
  QMessageBox box(QMessageBox::Information, "Orvex", Text, QMessageBox::Ok, Parent);
  ExecBox(box, QMessageBox::Ok);
}

void TModal::Error(QWidget* Parent, const QString& Text) {
  Record("error: " + Text, Parent);
  QMessageBox box(QMessageBox::Critical, "Orvex", Text, QMessageBox::Ok, Parent);
  ExecBox(box, QMessageBox::Ok);
}

bool TModal::ConfirmWarning(QWidget* Parent, const QString& Caption, const QString& Text) {
  Record("warning: " + Text, Parent);
  QMessageBox box(QMessageBox::Warning, Caption, Text, QMessageBox::Yes | QMessageBox::No, Parent);
  // Enter and Escape both lead to No, so neither key confirms a warning by accident.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return ExecBox(box, QMessageBox::No) == QMessageBox::Yes;
}

bool TModal::OpenFile(QWidget* Parent, const TFileDialogSpec& Spec, QString& FileName) {
  return RunFileDialog(Parent, Spec, QFileDialog::AcceptOpen, FileName);
}

bool TModal::SaveFile(QWidget* Parent, const TFileDialogSpec& Spec, QString& FileName) {
  return RunFileDialog(Parent, Spec, QFileDialog::AcceptSave, FileName);
}

bool TModal::BrowseFolder(QWidget* Parent, const QString& Title, QString& Folder) {
  auto& hooks = Hooks();
  Record("folder: " + Title, Parent);
  if (auto name = TakeFront(hooks.FileNames)) {
    if (name->isEmpty()) return false;
    Folder = *name;
    return true;
  }
  if (hooks.NonInteractive) return false;
  // Folder is the start folder as well as the result; an empty return means cancel, so it is
  // overwritten only after that check.
  QString chosen = QFileDialog::getExistingDirectory(Parent, Title, Folder);
  if (chosen.isEmpty()) return false;
  Folder = chosen;
  return true;
}

int TModal::Exec(QDialog& Dialog) {
  auto& hooks = Hooks();
  Record("dialog: " + Dialog.windowTitle(), Dialog.parentWidget());
  auto handler = TakeFront(hooks.Dialogs);
  if (!handler && hooks.NonInteractive) return QDialog::Rejected;
  if (handler) {
    // The handler runs inside exec() below. If it called accept(), the dialog is already hidden,
    // and the visibility test keeps that result from being replaced by a rejection.
    QTimer::singleShot(0, &Dialog, [&Dialog, run = std::move(*handler)] {
      run(Dialog);
      if (Dialog.isVisible()) Dialog.reject();
    });
    QTimer::singleShot(kTestBackstopMs, &Dialog, [&Dialog] { Dialog.reject(); });
  }
  return Dialog.exec();
}

QStringList TModal::NameFilters(const QString& Filter) {
  QStringList parts = Filter.split('|');
  QStringList result;
  // Parts are read in pairs, and a last part without a partner is dropped. "Text (*.a;
  // *.b)|*.a;*.b" gives two parts, one pass and the filter "Text (*.a *.b)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QString patterns = parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ');
    // A description that shows its patterns in parentheses gets Qt's form
    // of them, since Qt reads the patterns from the last parentheses.
    int open = description.lastIndexOf('(');
    if (open >= 0 && description.endsWith(')')) description = description.left(open).trimmed();
    result << description + " (" + patterns + ")";
  }
  return result;
}

void TModal::SetNonInteractive(bool On) { Hooks().NonInteractive = On; }

void TModal::SetNextAnswer(QMessageBox::StandardButton Answer) { Hooks().Answers.push_back(Answer); }

void TModal::SetNextFileName(const QString& FileName) { Hooks().FileNames.push_back(FileName); }

void TModal::SetNextDialog(std::function<void(QDialog&)> Handler) {
  Hooks().Dialogs.push_back(std::move(Handler));
}

// The non-interactive flag is left as it was; only queues, history and last owner are emptied.
void TModal::Reset() {
  auto& hooks = Hooks();
  hooks.Answers.clear();
  hooks.FileNames.clear();
  hooks.Dialogs.clear();
  hooks.History.clear();
  hooks.LastParent = nullptr;
}

QStringList TModal::History() { return Hooks().History; }

QWidget* TModal::LastParent() { return Hooks().LastParent; }

int TModal::PendingAnswers() {
  auto& hooks = Hooks();
  return static_cast<int>(hooks.Answers.size() + hooks.FileNames.size() + hooks.Dialogs.size());
}

}  // namespace orvex
