#include "server/console_log.h"

#include "platform/file_system.h"
#include "platform/terminal.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// The syslog priority of a level word's severity: errors 3, the note below
// them 4, ordinary lines 6, per-file traces 7; task and result echoes are
// ordinary lines.
int Priority(std::uint32_t Level) {
  std::uint32_t severity = Level & 0xFF;
  if (severity <= kLogError) return 3;
  if (severity < kLogNote) return 4;
  if (severity == kLogNote || severity >= kLogTask) return 6;
  return 7;
}

}  // namespace

TConsoleLog::TConsoleLog(std::uint32_t Level) : TConsoleLog(Level, IsJournalStream(2)) {}

std::string TConsoleLog::FormatLines(const std::string& Text, std::uint32_t Level, bool Journal) {
  std::string prefix = Journal ? "<" + std::to_string(Priority(Level)) + ">" : std::string();
  std::string text = ToLineFeeds(Text);
  std::string result;
  std::size_t start = 0;
  do {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result += prefix;
    result.append(text, start, end - start);
    result += '\n';
    start = end + 1;
  } while (start < text.size());
  return result;
}

void TConsoleLog::DoWrite(const std::string& Text, [[maybe_unused]] const std::string& Source,
                          std::uint32_t Level) {
  if (!Enabled(Level)) return;
  std::string lines = FormatLines(Text, Level, FJournal);
  // Standard error is descriptor 2; a failed write has nowhere to go.
  (void)WriteAll(2, lines.data(), lines.size());
}

}  // namespace orvex
