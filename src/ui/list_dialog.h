#pragma once
// TfrmEdit: the list dialog, which shows a text for confirmation or lets the
// user edit one, and the three routines built on it. Each call creates the
// dialog, shows it modally (through TModal, so tests can answer it) and
// destroys it. Texts are UTF-8; line breaks may be CR LF, LF or CR.

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace orvex {

class TfrmEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmEdit(QWidget* Parent = nullptr);

  // mData's lines := the lines of Text.
  void SetLines(const std::string& Text);
  // mData's lines, each followed by CR LF (empty text for no lines).
  std::string LinesText() const;

 private:
  QPlainTextEdit* mData;
  QPushButton* bOK;
  QPushButton* bCancel;
};

// Shows Text for confirmation; true when the user pressed OK. Title is not
// shown (the dialog keeps its caption "Список"); edits are discarded.
bool ShowListDialog(const std::string& Title, const std::string& Text, QWidget* Parent = nullptr);

// Lets the user edit Text; on OK Text := the dialog's lines, each followed by
// CR LF, and true; on Cancel Text is left alone.
bool EditText(std::string& Text, QWidget* Parent = nullptr);

// Edits a Sep-separated list one item a line: on OK Text := the lines joined
// by Sep, leading and trailing blanks and control characters removed (an
// empty line in the middle gives two adjacent separators).
bool EditDelimited(std::string& Text, char Sep, QWidget* Parent = nullptr);

}  // namespace orvex
