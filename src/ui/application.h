#pragma once
// The Qt application object of the program and the two ways the windows
// start: the interactive main window, and the dialogs of a verbose batch
// run on a display.

#include <QApplication>
#include <QTranslator>
#include <exception>
#include <functional>
#include <memory>

namespace orvex {

// Sets LC_NUMERIC back to "C": a QApplication takes the C locale from the
// environment, and numbers written into descriptors ("listlive") and shown
// in messages must keep "." as the decimal point.
void KeepNumericLocale();

// The application object. Qt's own texts (standard buttons, file dialogs)
// are Russian like the program's, when Qt's translations are installed. An
// exception that escapes an event handler goes
// to the handler set with SetExceptionHandler (the main window's
// AppException) instead of ending the process; EAbort reports nothing.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
  void SetExceptionHandler(std::function<void(const std::exception&)> Handler) {
    FHandler = std::move(Handler);
  }

 private:
  std::function<void(const std::exception&)> FHandler;
  QTranslator FQtTexts;
};

// The interactive start: the main window (loading the INI file beside the
// executable), the message loop until it closes. Returns the exit code 0.
int RunInteractive(int& argc, char** argv);

}  // namespace orvex
