#pragma once
// TFileLog: the file sink. Lines "[hh:nn:ss.zzz] [source] text\r\n" (or
// "[hh:nn:ss.zzz] text\r\n" without a source) are appended with one write
// each, unbuffered. A file that cannot be opened leaves the sink without a
// file (Enabled is then false); nothing is reported.

#include <cstdint>
#include <string>

#include "log/custom_log.h"
#include "platform/file_system.h"

namespace orvex {

// Open options.
inline constexpr std::uint32_t loWriteThrough = 1;  // O_DSYNC
inline constexpr std::uint32_t loShareWrite = 2;    // other processes may write the file too
inline constexpr std::uint32_t loTruncate = 4;      // start an empty file instead of appending

// The line the file sink writes for Text from Source at local time Time.
std::string FormatLogLine(const std::string& Time, const std::string& Source, const std::string& Text);

class TFileLog : public TCustomLog {
 public:
  // Opens FileName (when not empty) with Options.
  TFileLog(const std::string& FileName, std::uint32_t Options, std::uint32_t Level, std::string Name);

  void DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) override;
  bool Enabled(std::uint32_t Level) override { return FHandle.Valid() && TCustomLog::Enabled(Level); }
  // Opens the file when none is open. Without loShareWrite the sink holds an
  // exclusive lock on it, and a sink that cannot get its lock has no file;
  // with loShareWrite a shared one. A read-only file gets its owner write
  // permission back first.
  virtual void Open();

  // Closes the file, replaces the name and, when not empty, opens it. An
  // equal name (byte for byte) changes nothing.
  void SetFileName(const std::string& FileName);
  const std::string& FileName() const { return FFileName; }
  std::uint32_t Options() const { return FOptions; }
  bool IsOpen() const { return FHandle.Valid(); }

 private:
  TFileHandle FHandle;
  std::string FFileName;
  std::uint32_t FOptions;
};

}  // namespace orvex
