#include "ui/application.h"

#include <QLibraryInfo>
#include <clocale>

#include "base/exceptions.h"
#include "ui/main_window.h"

namespace orvex {

void KeepNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Orvex");
  KeepNumericLocale();
  // Every text of the program is Russian whatever the locale, so Qt's
  // buttons and dialogs are too; without the translations they stay English.
  if (FQtTexts.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(&FQtTexts);
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const EAbort&) {
    // A confirmed cancel: nothing to report.
  } catch (const std::exception& e) {
    if (FHandler) FHandler(e);
  }
  return false;
}

int RunInteractive(int& argc, char** argv) {
  TApplication app(argc, argv);
  {
    TfrmMain main(false);
    app.SetExceptionHandler([&main](const std::exception& E) { main.AppException(E); });
    main.show();
    app.exec();
    app.SetExceptionHandler(nullptr);
  }
  return 0;
}

}  // namespace orvex
