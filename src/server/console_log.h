#pragma once
// TConsoleLog: a log sink that writes each line to standard error, so that
// a server run by systemd (or in a terminal) shows its log in the journal
// without a log file. The journal stamps the time itself, so a line is the
// text alone; when standard error is the journal's stream, each line starts
// with the syslog priority the journal reads ("<3>" errors, "<6>" notes).

#include <cstdint>
#include <string>

#include "log/custom_log.h"

namespace orvex {

class TConsoleLog : public TCustomLog {
 public:
  // Journal: prefix the priorities (by default when standard error is the
  // journal's stream).
  explicit TConsoleLog(std::uint32_t Level);
  TConsoleLog(std::uint32_t Level, bool Journal) : TCustomLog(Level, {}), FJournal(Journal) {}
  void DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) override;

  // The text written for Text at Level: one line per line of Text, ended by
  // LF, each with the priority prefix when Journal is set.
  static std::string FormatLines(const std::string& Text, std::uint32_t Level, bool Journal);

 private:
  bool FJournal;
};

}  // namespace orvex
