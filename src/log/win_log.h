#pragma once
// TWinLog: the debug-viewer sink. Each accepted line goes, as one datagram
// holding the viewer record below, to the viewer's socket
// ($XDG_RUNTIME_DIR/TDebugWindow). No viewer, no datagram: the sink looks
// for the viewer at every accepted line while none is connected and drops
// the connection when a send fails, so a viewer started later is picked up.

#include <cstdint>
#include <string>

#include "log/custom_log.h"
#include "platform/debug_socket.h"

namespace orvex {

// The record's fixed part, little-endian, followed by the source name and
// the text (8-bit, no terminators).
inline constexpr std::size_t kViewerRecordSize = 44;

// The viewer's display code for a severity byte: 0 -> 6, 1 -> 8, 2 -> 12,
// 3 -> 13, any other -> 7.
std::uint32_t ViewerSeverity(std::uint32_t Level);

// Builds the datagram: thread id, process id, local time (OLE date),
// severity code, 0, source length, 0, text length, source length, level,
// then source and text.
std::string BuildViewerRecord(const std::string& Text, const std::string& Source, std::uint32_t Level,
                              std::uint32_t ThreadId, std::uint32_t ProcessId, double Time);

class TWinLog : public TCustomLog {
 public:
  TWinLog(std::uint32_t Level, std::string Name) : TCustomLog(Level, std::move(Name)) {}
  void DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) override;
  bool Enabled(std::uint32_t Level) override;

 private:
  TDatagramClient FWnd;
};

}  // namespace orvex
