#include "log/log.h"

#include <atomic>
#include <cstdlib>

#include "log/win_log.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "util/profile.h"

namespace orvex {

namespace {

constexpr std::string_view kLogSection = "dvLog";
constexpr std::int64_t kDefaultFileLevel = kLogNote;
constexpr std::int64_t kDefaultFileOptions = loShareWrite;

// Loaded and released atomically: a thread may still log while the exit
// handler releases the log; it keeps its copy until its line is written.
std::atomic<TMultiLogPtr>* gAppLog = nullptr;

void ReleaseAppLog() {
  // At exit the sinks go with the log and the file is closed. The holder
  // itself stays, empty, for writes from later exit handlers.
  if (gAppLog) gAppLog->store(nullptr);
}

TMultiLogPtr CreateAppLog() {
  auto log = std::make_shared<TMultiLog>(kLogNote, ExtractFileName(ExecutablePath()));
  log->AddLog(std::make_shared<TWinLog>(kLogNote, ""));
  try {
    LoadLogConfig(*log, ProgramIniFile(), ExecutablePath());
  } catch (...) {
  }
  return log;
}

// Creates the log before main() runs.
const bool gAppLogCreated = (AppLog(), true);

}  // namespace

TMultiLogPtr AppLog() {
  static std::atomic<TMultiLogPtr>* holder = [] {
    gAppLog = new std::atomic<TMultiLogPtr>(CreateAppLog());
    std::atexit(ReleaseAppLog);
    return gAppLog;
  }();
  return holder->load();
}

void LogMsg(std::string_view Text, std::uint32_t Level) {
  try {
    TMultiLogPtr log = AppLog();
    if (log) log->DoWrite(std::string(Text), log->Name(), Level);
  } catch (...) {
  }
}

void LogFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args, std::uint32_t Level) {
  try {
    LogMsg(Format(Fmt, Args), Level);
  } catch (...) {
  }
}

std::string ProgramIniFile() {
  const std::string& exe = ExecutablePath();
  std::string beside = exe.empty() ? std::string() : ChangeFileExt(exe, ".ini");
  if (!beside.empty() && FileExists(beside)) return beside;
  std::string config = GetEnv("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    std::string home = GetEnv("HOME");
    if (home.empty()) return beside;
    config = IncludeTrailingPathDelimiter(home) + ".config";
  }
  return IncludeTrailingPathDelimiter(config) + "Dalvere/orvex.ini";
}

std::string LogFilePath(const std::string& Value, const std::string& ExeFile) {
  if (Value.empty()) return "";
  if (Value == ".") return ChangeFileExt(ExeFile, ".log");
  if (Value.find('/') == std::string::npos)
    return IncludeTrailingPathDelimiter(ExtractFileDir(ExeFile)) + Value;
  return Value;
}

void LoadLogConfig(TMultiLog& Log, const std::string& IniFile, const std::string& ExeFile) {
  std::string text;
  if (ReadWholeFile(IniFile, text)) LoadLogConfigText(Log, text, ExeFile);
}

void LoadLogConfigText(TMultiLog& Log, std::string_view IniText, const std::string& ExeFile) {
  try {
    std::string value = ProfileString(IniText, kLogSection, "file", "");
    // Longer than a path can be: no file.
    if (value.empty() || value.size() > 4096) return;
    std::int64_t level = kDefaultFileLevel, options = kDefaultFileOptions;
    if (!ProfileTextToInt(ProfileString(IniText, kLogSection, "level", ""), level)) level = kDefaultFileLevel;
    if (!ProfileTextToInt(ProfileString(IniText, kLogSection, "options", ""), options))
      options = kDefaultFileOptions;
    Log.AddFileLog(LogFilePath(value, ExeFile), static_cast<std::uint32_t>(options),
                   static_cast<std::uint32_t>(level));
  } catch (...) {
  }
}

}  // namespace orvex
