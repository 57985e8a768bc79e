#include "server/console_log.h"

#include "platform/file_system.h"

namespace orvex {

void TConsoleLog::DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) {
  if (!Enabled(Level)) return;
  std::string line = Text;
  line += '\n';
  // Standard error is descriptor 2; a failed write has nowhere to go.
  (void)WriteAll(2, line.data(), line.size());
}

}  // namespace orvex
