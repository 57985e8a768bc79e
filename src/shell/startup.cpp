/*
 * Writes the start-up texts to whichever stream the caller passes and decides from environment
 * variables alone whether a window can be shown.
 */
#include "shell/startup.h"

#include <ostream>

#include "orvex_version.h"
#include "platform/process.h"
#include "shell/batch.h"
#include "shell/shell_texts.h"

namespace orvex {

void ReportFatalError(const std::exception& E, std::ostream& Err) { BatchAppException(E, Err); }

bool HasDisplay() {
  // One non-empty variable is enough; the Qt platform name can then still rule the display out.
  if (GetEnv("DISPLAY").empty() && GetEnv("WAYLAND_DISPLAY").empty()) return false;
  std::string platform = GetEnv("QT_QPA_PLATFORM");
  return platform != "offscreen" && platform != "minimal";
}

void PrintUsage(std::ostream& Out) { Out << kTextUsage; }

void PrintVersion(std::ostream& Out) { Out << "orvex " << kVersionText << "\n"; }

}  // namespace orvex
