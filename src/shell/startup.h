#pragma once
// Pieces of the start-up sequence that the entry (src/app) calls: the start
// line, the fatal error of the time before any window exists, the display
// test, and the texts of --help (also printed by a headless start without
// a command) and --version.

#include <exception>
#include <iosfwd>
#include <string_view>

#include "shell/shell_texts.h"

namespace orvex {

// Reports an error raised before the windows exist (a malformed argument, a
// wait time-out): the message on Err, and "ERROR: " + message in the log.
void ReportFatalError(const std::exception& E, std::ostream& Err);

// True when a window can be shown: DISPLAY or WAYLAND_DISPLAY is set and
// QT_QPA_PLATFORM is not "offscreen" or "minimal".
bool HasDisplay();

// What the program can do, how it is called and its exit codes (--help,
// and a headless start without a command, print it and end with exit code
// 0).
void PrintUsage(std::ostream& Out);

// "orvex VERSION" and a line break (--version).
void PrintVersion(std::ostream& Out);

}  // namespace orvex
