#pragma once
// TModal: the one way the windows ask and tell the user through a modal box,
// a file dialog, the folder browser or one of our own modal dialogs.
//
// Going through one place lets tests answer every modal question in advance
// (the "next answer" queues below) instead of leaving a box waiting for a
// click. With SetNonInteractive(true), which every window test sets, a
// question that has no queued answer is not shown at all: it is recorded in
// History() and answered with its default (No, Cancel), so a forgotten
// answer fails the test instead of hanging it.
//
// Main thread only (all of Qt's widgets are).

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace orvex {

// A file dialog as the program describes it: Filter is in the form
// "Description|*.a;*.b|Description 2|*.c"; DefaultExt without the dot.
struct TFileDialogSpec {
  QString Title;
  QString Filter;
  QString DefaultExt;
  QString FileName;  // preset name (and folder) of the dialog
};

class TModal {
 public:
  // An information box with an OK button.
  static void Information(QWidget* Parent, const QString& Text);
  // An error box with an OK button.
  static void Error(QWidget* Parent, const QString& Text);
  // A warning box with Yes and No, No the default; true for Yes.
  static bool ConfirmWarning(QWidget* Parent, const QString& Caption, const QString& Text);

  // File dialogs; true and FileName set on OK, false (FileName untouched) on
  // Cancel.
  static bool OpenFile(QWidget* Parent, const TFileDialogSpec& Spec, QString& FileName);
  static bool SaveFile(QWidget* Parent, const TFileDialogSpec& Spec, QString& FileName);
  // The folder browser; true and Folder set on OK.
  static bool BrowseFolder(QWidget* Parent, const QString& Title, QString& Folder);

  // Runs one of our own modal dialogs; returns QDialog::Accepted or
  // QDialog::Rejected.
  static int Exec(QDialog& Dialog);

  // Converts "Desc|*.a;*.b|..." into Qt name filters ("Desc (*.a *.b)").
  static QStringList NameFilters(const QString& Filter);

  // ---- test hooks ----
  // Every queued answer is used once, by the next question of its sort.
  static void SetNonInteractive(bool On);
  // Next answer of a message box (Ok, Yes, No...).
  static void SetNextAnswer(QMessageBox::StandardButton Answer);
  // Next answer of a file dialog or the folder browser; an empty name cancels.
  static void SetNextFileName(const QString& FileName);
  // Next own dialog: Handler runs with the dialog shown and modal, and closes
  // it (accept() or reject()); a dialog still open afterwards is rejected.
  static void SetNextDialog(std::function<void(QDialog&)> Handler);
  // Drops every queued answer and the history.
  static void Reset();
  // What was asked or told, one entry per box or dialog: "info: text",
  // "error: text", "warning: text", "open: title", "save: title",
  // "folder: title", "dialog: caption".
  static QStringList History();
  // The owner of the last entry of History() (null when it had none or has
  // gone since).
  static QWidget* LastParent();
  // Answers still queued (a test that queued too many has a wrong premise).
  static int PendingAnswers();
};

}  // namespace orvex
