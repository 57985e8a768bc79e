#pragma once
// Helpers of the window tests: a bounded wait, the start of every test
// program, and the widgets of a window found by object name.

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>

namespace orvex::test {

// Processes events until Condition holds or TimeoutMs passed; true when it
// held. Never waits longer.
bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs = 5000);

// Called from every test program's initTestCase: modal questions without a
// queued answer are not shown (see TModal), the numeric locale is "C", and
// the history file goes to a folder of the test's own (XDG_CONFIG_HOME).
void InitWindowTests();

// The child of Parent named Name, failing the test when there is none.
template <typename T>
T* Child(QObject* Parent, const char* Name) {
  T* child = Parent->findChild<T*>(QString::fromLatin1(Name));
  if (!child) qFatal("no child %s", Name);
  return child;
}

}  // namespace orvex::test
