#pragma once
// The application log: AppLog(), a TMultiLog named after the executable's
// file name, with a debug-viewer sink (level 4) and, when the program's INI
// file asks for one, a file sink. It exists before main() runs (created at
// static initialisation, or at the first call, whichever comes first) and
// is released at process exit; LogMsg after that writes nothing.
//
// The INI file is the executable's path with its extension replaced by
// ".ini" (appended when it has none); when there is none beside the
// executable, $XDG_CONFIG_HOME/Dalvere/orvex.ini (~/.config/...). Section
// [dvLog]: "file" (empty: no file; ".": the executable's path with ".log";
// a name without "/": in the executable's directory; a path with "/": as
// written), "level" (default 4), "options" (default 2, loShareWrite).
// Safe from any thread.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/format.h"
#include "log/multi_log.h"

namespace orvex {

// The application log (never null until the exit handlers run; null after).
TMultiLogPtr AppLog();

// Writes Text at Level to the application log, with the log's name as
// source. Never throws.
void LogMsg(std::string_view Text, std::uint32_t Level = kLogNote);
// Format(Fmt, Args), then LogMsg. Never throws.
void LogFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args, std::uint32_t Level = kLogNote);

// The program's INI file as described above.
std::string ProgramIniFile();
// Reads [dvLog] from IniFile and adds the file sink it asks for to Log.
// ExeFile is the executable's path (the base of "." and of bare names).
// Bad values fall back to the defaults; a file that cannot be opened gives
// no file sink. Never throws.
void LoadLogConfig(TMultiLog& Log, const std::string& IniFile, const std::string& ExeFile);
// As LoadLogConfig, from the INI text IniText.
void LoadLogConfigText(TMultiLog& Log, std::string_view IniText, const std::string& ExeFile);
// The log file path that a "file" value names (empty for an empty value).
std::string LogFilePath(const std::string& Value, const std::string& ExeFile);

}  // namespace orvex
