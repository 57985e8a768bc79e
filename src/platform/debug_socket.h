#pragma once
// The channel to the debug viewer: a Unix datagram socket that the viewer
// binds at $XDG_RUNTIME_DIR/TDebugWindow. The log's debug-window sink sends
// one datagram per line; "no viewer" is "no socket at that path".
// One object belongs to one thread at a time.

#include <cstddef>
#include <string>

#include "platform/file_system.h"

namespace orvex {

// The viewer's socket path, empty when XDG_RUNTIME_DIR is unset.
std::string DebugViewerSocketPath();

// True when Path names a socket (a cheap stat, no connection).
bool IsSocketFile(const std::string& Path);

class TDatagramClient {
 public:
  // Connects a datagram socket to Path; false when nobody listens there.
  bool Connect(const std::string& Path);
  // Sends one datagram without blocking; false when it was not delivered
  // (the viewer is gone, its queue is full, the datagram is too large).
  bool Send(const void* Data, std::size_t Count);
  void Close() {
    FSocket.Close();
    FPath.clear();
  }
  bool Connected() const { return FSocket.Valid(); }
  const std::string& Path() const { return FPath; }

 private:
  TFileHandle FSocket;
  std::string FPath;
};

}  // namespace orvex
