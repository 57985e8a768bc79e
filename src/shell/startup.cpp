#include "shell/startup.h"

#include <ostream>

#include "platform/process.h"
#include "shell/batch.h"

namespace orvex {

void ReportFatalError(const std::exception& E, std::ostream& Err) { BatchAppException(E, Err); }

bool HasDisplay() {
  if (GetEnv("DISPLAY").empty() && GetEnv("WAYLAND_DISPLAY").empty()) return false;
  std::string platform = GetEnv("QT_QPA_PLATFORM");
  return platform != "offscreen" && platform != "minimal";
}

void PrintUsage(std::ostream& Out) {
  Out << "Orvex keeps a target directory tree equal to a master tree by means of hash lists.\n"
         "\n"
         "Usage:\n"
         "  orvex                                    the main window (needs a display)\n"
         "  orvex DESCRIPTOR sync    [-KEY VALUE]... synchronise the target with its master\n"
         "  orvex DESCRIPTOR resume  -diff FILE.diff apply a prepared change set (and FILE.list)\n"
         "  orvex DESCRIPTOR build   [-KEY VALUE]... rebuild the target's list file\n"
         "  orvex DESCRIPTOR check   [-new]          compare the target with its list file\n"
         "  orvex DESCRIPTOR prepare -diff FILE.diff compute the change set, apply it later\n"
         "  orvex \"COMMAND LINE\" run                 start a process\n"
         "\n"
         "Options:\n"
         "  -wait PID[,SECONDS]   wait for process PID to end first (default 300 seconds)\n"
         "  -run \"COMMAND LINE\"   start a process after sync or resume succeeded\n"
         "  -verbose              ask and show results instead of answering by itself\n"
         "  -KEY VALUE, -KEY+, -KEY-\n"
         "                        override a descriptor setting (master, server, dir, list, del,\n"
         "                        ForceCopy, listlive, priority, error, ...); + is 1, - is 0\n"
         "\n"
         "Exit codes: 0 success, 1 failure.\n";
}

}  // namespace orvex
