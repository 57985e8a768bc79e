/*
 * Makes a text label behave as a link: a left click, Space, Return or Enter emits clicked(). The
 * look depends on the enabled state, so it is set at construction and again on each change of that
 * state.
 */
#include "ui/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace orvex {

TLinkLabel::TLinkLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  UpdateLook();
}

void TLinkLabel::UpdateLook() {
  // A disabled link is grey and not underlined, so it does not invite a click.
  setStyleSheet(isEnabled()
                    ? "QLabel { color: blue; text-decoration: underline; border: 1px solid transparent; }"
                      "QLabel:focus { border: 1px dotted gray; }"
                    : "QLabel { color: gray; border: 1px solid transparent; }");
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
  // A button released outside the label does not count, so a press can be taken back by dragging
  // away.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) {
    emit clicked();
  }
  QLabel::mouseReleaseEvent(Event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Space || Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    emit clicked();
    // Without the base call the event stays accepted, and the key does not go on to the parent
    // widget.
    return;
  }
  QLabel::keyPressEvent(Event);
}

void TLinkLabel::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::EnabledChange) UpdateLook();
  QLabel::changeEvent(Event);
}

}  // namespace orvex
