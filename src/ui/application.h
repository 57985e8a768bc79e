#pragma once
// The Qt application object of the program and the interactive start.

#include <memory>

class QApplication;

namespace orvex {

// Sets LC_NUMERIC back to "C": a QApplication takes the C locale from the
// environment, and numbers written into descriptors ("listlive") and shown
// in messages must keep "." as the decimal point.
void KeepNumericLocale();

// Creates the application object (with the numeric locale kept).
std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv);

}  // namespace orvex
