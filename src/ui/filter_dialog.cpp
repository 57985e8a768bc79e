/*
 * Lets the user edit a file filter's masks and its recursion flag in a modal dialog.
 * EditFileFilter copies the filter into the widgets, runs the dialog and copies the values back
 * only when it is accepted. A double click on a mask edit passes through the dialog's event filter
 * to a separate editor for the ";"-delimited list, whose result returns to that edit and reaches
 * the filter with the rest.
 */
#include "ui/filter_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

#include "ui/list_dialog.h"
#include "ui/modal.h"
#include "ui/ui_texts.h"

namespace orvex {

namespace {

constexpr int kClientWidth = 472;
constexpr int kClientHeight = 239;

}  // namespace

TfrmFFilter::TfrmFFilter(QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmFFilter");
  auto* layout = new QVBoxLayout(this);

  // Labels above their edits, top to bottom, as the tab order goes.
  auto addRow = [&](const QString& Caption, const char* Name) {
    auto* label = new QLabel(Caption, this);
    QLineEdit* edit = AddMaskEdit(Name);
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    return edit;
  };
  eInFile = addRow(QText(kTextInFile), "eInFile");
  eExFile = addRow(QText(kTextExFile), "eExFile");
  eExDir = addRow(QText(kTextExDir), "eExDir");
  eExPath = addRow(QText(kTextExPath), "eExPath");

  cbRecurse = new QCheckBox(QText(kTextRecurse), this);
  cbRecurse->setObjectName("cbRecurse");
  layout->addWidget(cbRecurse);
  layout->addStretch(1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("bOK");
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("bCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  setMinimumWidth(kClientWidth);
  // The size hint wins when the fonts or style need more height than the constant gives, so no row
  // starts out squeezed.
  resize(kClientWidth, std::max(kClientHeight, sizeHint().height()));
}

QLineEdit* TfrmFFilter::AddMaskEdit(const char* Name) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(Name);
  // The masks of a large tree run past a line edit's default 32,767
  // characters, which would cut them silently.
  edit->setMaxLength(std::numeric_limits<int>::max());

  // Without this the dialog's eventFilter would never see the edit's double clicks, as they are
  // delivered to the edit itself.
  edit->installEventFilter(this);
  return edit;
}

bool TfrmFFilter::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonDblClick) {
    if (auto* edit = qobject_cast<QLineEdit*>(Watched)) {
      eInFileDblClick(edit);
      // Consumes the event, so the edit doesn't also run its own double-click handling, which
      // selects a word.
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfrmFFilter::eInFileDblClick(QLineEdit* Edit) {
  std::string text = Edit->text().toStdString();
  // The list editor works on a local copy; when it returns false the edit keeps its text.
  if (EditDelimited(text, ';', this)) Edit->setText(QString::fromStdString(text));
}

void TfrmFFilter::SetFilter(const TFileFilter& Filter) {
  eInFile->setText(QString::fromStdString(Filter.InMask));
  eExFile->setText(QString::fromStdString(Filter.ExMask));
  eExDir->setText(QString::fromStdString(Filter.ExDir));
  eExPath->setText(QString::fromStdString(Filter.ExPath));
  // The box shows the inverse of the bit: NoRecurse clear means checked. GetFilter must invert it
  // in the same way.
  cbRecurse->setChecked((Filter.Options & NoRecurse) == 0);
  setWindowTitle(QText(kTextDirCaption) + QString::fromStdString(Filter.Dir));
}

// Overwrites only the four masks and the NoRecurse bit. Dir, shown just in the title, and the
// other option bits keep what the caller's filter held, so pass the filter being edited, not a
// blank one.
void TfrmFFilter::GetFilter(TFileFilter& Filter) const {
  Filter.InMask = eInFile->text().toStdString();
  Filter.ExMask = eExFile->text().toStdString();
  Filter.ExDir = eExDir->text().toStdString();
  Filter.ExPath = eExPath->text().toStdString();
  if (cbRecurse->isChecked()) {
    Filter.Options &= ~NoRecurse;
  } else {
    Filter.Options |= NoRecurse;
  }
}

bool EditFileFilter(TFileFilter& Filter, QWidget* Parent) {
  TfrmFFilter dialog(Parent);
  dialog.SetFilter(Filter);
  // On any result but Accepted, Filter has not been written to, so the caller needs no copy to
  // undo a cancel.
  if (TModal::Exec(dialog) != QDialog::Accepted) return false;
  dialog.GetFilter(Filter);
  return true;
}

}  // namespace orvex
