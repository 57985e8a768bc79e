/*
 * Polls a condition while Qt events keep flowing, and sets the process-wide state that window
 * tests rely on.
 */
#include "support/ui_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "ui/application.h"
#include "ui/modal.h"

namespace orvex::test {

bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!Condition()) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    if (timer.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qSleep(5);
  }
  return true;
}

void InitWindowTests() {
  TModal::SetNonInteractive(true);
  KeepNumericLocale();
  // One folder per test program, removed at its end.
  static QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", QDir(config.path()).absolutePath().toLocal8Bit());
}

}  // namespace orvex::test
