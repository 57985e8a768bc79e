#pragma once
// TConsoleLog: a log sink that writes each line to standard error, so that
// a server run by systemd (or in a terminal) shows its log in the journal
// without a log file. The journal stamps the time itself, so a line is the
// text alone.

#include <cstdint>
#include <string>

#include "log/custom_log.h"

namespace orvex {

class TConsoleLog : public TCustomLog {
 public:
  explicit TConsoleLog(std::uint32_t Level) : TCustomLog(Level, {}) {}
  void DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) override;
};

}  // namespace orvex
