/*
 * Finds the viewer's socket and sends it datagrams. Connect must succeed before Send can deliver
 * anything, and a failed send leaves the socket open.
 */
#include "platform/debug_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/process.h"

namespace orvex {

std::string DebugViewerSocketPath() {
  std::string dir = GetEnv("XDG_RUNTIME_DIR");
  if (dir.empty()) return "";
  return IncludeTrailingPathDelimiter(dir) + "TDebugWindow";
}

bool IsSocketFile(const std::string& Path) {
  struct stat st;
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool TDatagramClient::Connect(const std::string& Path) {
  Close();
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The strict bound keeps one byte of the zeroed sun_path as terminator: with 108 bytes, a path
  // of 107 still fits.
  if (Path.empty() || Path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, Path.data(), Path.size());
  TFileHandle socketHandle(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socketHandle.Valid()) return false;
  if (connect(socketHandle.Get(), reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0)
    return false;
  // Stored only once connected; on the earlier returns the local handle closes the new socket.
  FSocket = std::move(socketHandle);
  FPath = Path;
  return true;
}

bool TDatagramClient::Send(const void* Data, std::size_t Count) {
  if (!FSocket.Valid()) return false;
  // MSG_NOSIGNAL turns a SIGPIPE into a plain error return.
  ssize_t n = send(FSocket.Get(), Data, Count, MSG_DONTWAIT | MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(Count);
}

}  // namespace orvex
