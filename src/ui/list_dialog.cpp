/*
 * Shows a text in a plain editor with OK and Cancel, and offers this as calls that confirm a text,
 * edit it or edit a separated list. Text enters through SetLines and leaves through LinesText,
 * both by way of a TStringList, so the line breaks the caller gets do not depend on those the
 * editor uses. EditDelimited only converts separators around EditText.
 */
#include "ui/list_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/modal.h"
#include "ui/ui_texts.h"
#include "util/string_list.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

constexpr int kClientWidth = 472;
constexpr int kClientHeight = 286;

// The search goes on behind each match in S and does not look at inserted text, so To may contain
// From. From must not be empty, or the search would not advance.
std::string ReplaceAll(const std::string& S, const std::string& From, const std::string& To) {
  std::string result;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = S.find(From, pos)) != std::string::npos; pos = hit + From.size()) {
    result.append(S, pos, hit - pos);
    result += To;
  }
  result.append(S, pos, std::string::npos);
  return result;
}

}  // namespace

TfrmEdit::TfrmEdit(QWidget* Parent) : QDialog(Parent, Qt::Tool) {
  setObjectName("frmEdit");
  setWindowTitle(QText(kTextListCaption));
  setSizeGripEnabled(true);

  mData = new QPlainTextEdit(this);
  mData->setObjectName("mData");
  mData->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Change lists and masks line up better in a fixed-width face.
  mData->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  auto* buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  bOK->setObjectName("bOK");
  bCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  bCancel->setObjectName("bCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mData, 1);
  layout->addWidget(buttons);
  resize(kClientWidth, kClientHeight);
}

void TfrmEdit::SetLines(const std::string& Text) {
  TStringList lines;
  lines.SetText(Text);
  mData->setPlainText(QString::fromStdString(lines.DelimitedText("\n")));
}

std::string TfrmEdit::LinesText() const {
  TStringList lines;
  lines.SetText(mData->toPlainText().toStdString());
  return lines.Text();
}

bool ShowListDialog([[maybe_unused]] const std::string& Title, const std::string& Text, QWidget* Parent) {
  TfrmEdit dialog(Parent);
  dialog.SetLines(Text);
  return TModal::Exec(dialog) == QDialog::Accepted;
}

bool EditText(std::string& Text, QWidget* Parent) {
  TfrmEdit dialog(Parent);
  dialog.SetLines(Text);
  // Closing the window also ends here, as Qt treats it as a rejection.
  if (TModal::Exec(dialog) != QDialog::Accepted) return false;
  Text = dialog.LinesText();
  return true;
}

// With ';' as Sep, a;b is edited as two lines and comes back as a CR LF b CR LF. Trim removes the
// last break, which would otherwise become a trailing separator, and the result is a;b again.
bool EditDelimited(std::string& Text, char Sep, QWidget* Parent) {
  std::string lines = ReplaceAll(Text, std::string(1, Sep), "\r\n");
  if (!EditText(lines, Parent)) return false;
  Text = ReplaceAll(Trim(lines), "\r\n", std::string(1, Sep));
  return true;
}

}  // namespace orvex
