/*
 * Formats log lines and appends them to one file. Open fills FHandle only once the open, the lock
 * and any truncation have succeeded, and Enabled refuses every line while the handle is invalid.
 * DoWrite does not retry a failed open; that takes another call of Open or a different name
 * through SetFileName.
 */
#include "log/file_log.h"

#include "platform/clock.h"
#include "util/date_time.h"

namespace orvex {

std::string FormatLogLine(const std::string& Time, const std::string& Source, const std::string& Text) {
  std::string line;
  // The 8 covers two pairs of brackets with their spaces, 3 bytes each, and the line end of 2.
  line.reserve(Time.size() + Source.size() + Text.size() + 8);
  line.append("[").append(Time).append("] ");
  if (!Source.empty()) line.append("[").append(Source).append("] ");
  line.append(Text).append("\r\n");
  return line;
}

TFileLog::TFileLog(const std::string& FileName, std::uint32_t Options, std::uint32_t Level, std::string Name)
    : TCustomLog(Level, std::move(Name)), FFileName(FileName), FOptions(Options) {
  if (!FFileName.empty()) Open();
}

void TFileLog::Open() {
  if (FHandle.Valid()) return;
  try {
    if (IsReadOnly(FFileName)) ResetReadOnly(FFileName);
    TFileHandle file = OpenForAppend(FFileName, (FOptions & loWriteThrough) != 0);
    if (!file.Valid()) return;
    // The lock stands in for the share mode: taken before truncating, so a
    // refused second sink cannot empty the file of the first.
    TLockKind lock = (FOptions & loShareWrite) ? TLockKind::Shared : TLockKind::Exclusive;
    if (!TryLockFile(file, lock)) return;
    if ((FOptions & loTruncate) && !TruncateFile(file, 0)) return;
    FHandle = std::move(file);
  } catch (...) {
    FHandle.Close();
  }
}

void TFileLog::SetFileName(const std::string& FileName) {
  if (FileName == FFileName) return;
  FHandle.Close();
  FFileName = FileName;
  if (!FFileName.empty()) Open();
}

void TFileLog::DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) {
  try {
    // TMultiLog and TWrapLog pass lines on unfiltered, so the level and the open file are checked
    // here, before the handle is used.
    if (!Enabled(Level)) return;
    std::string line = FormatLogLine(TimeToLogText(LocalNow()), Source, Text);
    WriteAll(FHandle.Get(), line.data(), line.size());
  } catch (...) {
    // Write errors are ignored.
  }
}

}  // namespace orvex
