#pragma once
// TLinkLabel: a label that acts as a link (blue, underlined, hand cursor)
// and, unlike a plain label, takes the keyboard focus, so Tab reaches it and
// Space or Enter activates it.

#include <QLabel>

namespace orvex {

class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  TLinkLabel(const QString& Text, QWidget* Parent);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void UpdateLook();
};

}  // namespace orvex
