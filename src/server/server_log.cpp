#include "server/server_log.h"

#include "log/file_log.h"
#include "log/log.h"
#include "platform/process.h"
#include "server/console_log.h"
#include "util/profile.h"

namespace orvex {

void ConfigureServerLog(const TServerConfig& Config) {
  try {
    TMultiLogPtr log = AppLog();
    if (!log) return;
    for (int i = log->Count() - 1; i >= 0; --i) {
      TCustomLogPtr sink = log->Log(i);
      if (std::dynamic_pointer_cast<TFileLog>(sink) || std::dynamic_pointer_cast<TConsoleLog>(sink))
        log->RemoveLog(sink);
    }
    std::int64_t level = kLogNote;
    std::string levelText = Config.LogSettings.Values("level");
    if (!levelText.empty() && !ProfileTextToInt(levelText, level)) level = kLogNote;
    log->AddLog(std::make_shared<TConsoleLog>(static_cast<std::uint32_t>(level)));
    LoadLogConfig(*log, ProgramIniFile(), ExecutablePath());
    // From the configuration as it was loaded, not as the file reads now:
    // after a refused reload the old configuration's log stays. A file the
    // program's INI file opened already is not opened twice (every line
    // would be written twice).
    std::string file = LogFilePath(Config.LogSettings.Values("file"), ExecutablePath());
    bool opened = false;
    for (int i = 0; i < log->Count(); ++i) {
      auto sink = std::dynamic_pointer_cast<TFileLog>(log->Log(i));
      opened = opened || (sink && sink->FileName() == file);
    }
    if (Config.FileName != ProgramIniFile() && !opened)
      LoadLogConfigText(*log, "[dvLog]\n" + Config.LogSettings.Text(), ExecutablePath());
  } catch (...) {
    // Logging must never stop the server.
  }
}

}  // namespace orvex
