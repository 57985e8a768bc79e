/*
 * Turns accepted lines into binary records and sends them over a datagram socket. Enabled does
 * more than answer: it drops a connection whose socket file is gone and tries to connect when
 * there is none, so DoWrite relies on it before each send. Nothing is queued, and a line that
 * finds no viewer or fails to send is lost.
 */
#include "log/win_log.h"

#include <cstring>

#include "platform/process.h"
#include "util/date_time.h"

namespace orvex {

namespace {

void PutU32(std::string& Out, std::size_t Offset, std::uint32_t Value) {
  // Shifting puts the low byte first whatever the host's byte order: 0x0102 is stored as 02 01 00
  // 00.
  for (int i = 0; i < 4; ++i) Out[Offset + i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

void PutDouble(std::string& Out, std::size_t Offset, double Value) {
  std::uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  for (int i = 0; i < 8; ++i) Out[Offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

}  // namespace

std::uint32_t ViewerSeverity(std::uint32_t Level) {
  // Category bits are masked off first, so 0x102 gives 12 just as 2 does.
  switch (Level & 0xFF) {
    case 0:
      return 6;
    case 1:
      return 8;
    case 2:
      return 12;
    case 3:
      return 13;
    default:
      return 7;
  }
}

std::string BuildViewerRecord(const std::string& Text, const std::string& Source, std::uint32_t Level,
                              std::uint32_t ThreadId, std::uint32_t ProcessId, double Time) {
  std::string record(kViewerRecordSize, '\0');
  PutU32(record, 0, ThreadId);
  PutU32(record, 4, ProcessId);
  PutDouble(record, 8, Time);
  PutU32(record, 16, ViewerSeverity(Level));
  PutU32(record, 20, 0);
  PutU32(record, 24, static_cast<std::uint32_t>(Source.size()));
  PutU32(record, 28, 0);
  PutU32(record, 32, static_cast<std::uint32_t>(Text.size()));
  PutU32(record, 36, static_cast<std::uint32_t>(Source.size()));
  PutU32(record, 40, Level);
  // The source starts at byte 44 and the text right after it: a 3-byte source and a 5-byte text
  // put the text at 47 and make 52 bytes in all.
  record += Source;
  record += Text;
  return record;
}

bool TWinLog::Enabled(std::uint32_t Level) {
  // Comes first so that a refused line costs no file or socket calls.
  if (!TCustomLog::Enabled(Level)) return false;
  // A viewer that went away: its socket file is gone or was replaced.
  if (FWnd.Connected() && !IsSocketFile(FWnd.Path())) FWnd.Close();
  if (!FWnd.Connected()) {
    std::string path = DebugViewerSocketPath();
    if (IsSocketFile(path)) FWnd.Connect(path);
  }
  return FWnd.Connected();
}

void TWinLog::DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) {
  try {
    if (!Enabled(Level)) return;
    std::string record = BuildViewerRecord(Text, Source, Level, static_cast<std::uint32_t>(ThreadId()),
                                           static_cast<std::uint32_t>(ProcessId()), NowDateTime());
    if (!FWnd.Send(record.data(), record.size())) FWnd.Close();
  } catch (...) {
    // The viewer sink swallows everything.
  }
}

}  // namespace orvex
