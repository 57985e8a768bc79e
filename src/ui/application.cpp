#include "ui/application.h"

#include <QApplication>
#include <clocale>

namespace orvex {

void KeepNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv) {
  auto app = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName("Orvex");
  KeepNumericLocale();
  return app;
}

}  // namespace orvex
