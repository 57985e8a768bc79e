#include "ui/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "base/exceptions.h"
#include "platform/signals.h"
#include "ui/modal.h"
#include "ui/ui_texts.h"

namespace orvex {

namespace {

constexpr int kClientWidth = 472;
constexpr int kClientHeight = 166;
constexpr int kMsgWidth = 457;
constexpr int kMsgHeight = 49;

}  // namespace

TfrmProg::TfrmProg(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmProg");
  setWindowTitle(QText(kTextIdleCaption));

  lTask = new QLabel(this);
  lTask->setObjectName("lTask");
  // A long title must not widen the window; it is cut at the right.
  lTask->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  lMsg = new QLabel(this);
  lMsg->setObjectName("lMsg");
  lMsg->setWordWrap(true);
  lMsg->setFixedSize(kMsgWidth, kMsgHeight);
  lMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Per-file lines are full paths, often without blanks to wrap at.
  lMsg->setTextFormat(Qt::PlainText);

  pb = new QProgressBar(this);
  pb->setObjectName("pb");
  pb->setRange(0, 100);
  pb->setValue(0);

  bCancel = new QPushButton(QText(kTextCancel), this);
  bCancel->setObjectName("bCancel");
  connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 7, 8);
  layout->addWidget(lTask);
  layout->addWidget(lMsg);
  layout->addWidget(pb);
  layout->addWidget(bCancel, 0, Qt::AlignHCenter);

  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
}

TfrmProg::~TfrmProg() {
  if (FDepth > 0) SetWaitHook(nullptr);
}

void TfrmProg::ProcessEvents() { QCoreApplication::processEvents(); }

bool TfrmProg::BeginTask(const std::string& Title) {
  bool opened = FDepth == 0;
  QString title = QString::fromStdString(Title);
  if (opened) {
    FCancelled = false;
    lMsg->clear();
    setWindowTitle(title);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    // A wait for the server takes no per-file line for minutes: it lets the
    // window process its events, and a confirmed cancel ends it.
    SetWaitHook([this] {
      ProcessEvents();
      return FCancelled;
    });
  }
  ++FDepth;
  lTask->setText(title);
  ProcessEvents();
  return opened;
}

bool TfrmProg::EndTask(const std::string& Text) {
  if (FDepth > 0) --FDepth;
  if (FDepth == 0) {
    SetWaitHook(nullptr);
    lMsg->setText(QString::fromStdString(Text));
    hide();
  }
  ProcessEvents();
  return FDepth == 0;
}

void TfrmProg::SetStage(const std::string& Text) {
  lTask->setText(QString::fromStdString(Text));
  ProcessEvents();
}

void TfrmProg::SetDetail(const std::string& Text) {
  lMsg->setText(QString::fromStdString(Text));
  if (FCancelled) throw EAbort();
  ProcessEvents();
}

void TfrmProg::SetProgress(int Position, int Max) {
  // A maximum of 0 (one item) would turn the bar into a busy indicator.
  pb->setRange(0, Max > 0 ? Max : 1);
  pb->setValue(std::clamp(Position, 0, pb->maximum()));
}

void TfrmProg::bCancelClick() {
  // The question's own event loop may deliver a second click; one question
  // at a time.
  if (FAsking) return;
  FAsking = true;
  bool yes = TModal::ConfirmWarning(this, QText(kTextWarningCaption), QText(kTextCancelQuestion));
  FAsking = false;
  if (yes) FCancelled = true;
}

void TfrmProg::closeEvent(QCloseEvent* Event) {
  if (FDepth > 0) {
    Event->ignore();
    bCancelClick();
    return;
  }
  QWidget::closeEvent(Event);
}

void TfrmProg::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && FDepth > 0) {
    bCancelClick();
    return;
  }
  QWidget::keyPressEvent(Event);
}

}  // namespace orvex
