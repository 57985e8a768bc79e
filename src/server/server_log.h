#pragma once
// The server's log: standard error (the journal under systemd) at the
// configuration's [dvLog] level, plus the file sinks that the INI file
// beside the executable and the configuration's [dvLog] ask for.
// Main thread only (the log itself may be written from any thread).

#include "server/server_config.h"

namespace orvex {

// Replaces the standard-error and file sinks of the application log by
// those Config asks for; the file sinks open their files anew, so a log
// rotated away is left and a fresh file begins (SIGHUP after logrotate).
// Never throws.
void ConfigureServerLog(const TServerConfig& Config);

}  // namespace orvex
