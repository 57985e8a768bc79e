#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace orvex {

bool IsTerminal(int Fd) { return ::isatty(Fd) == 1; }

int TerminalWidth(int Fd) {
  struct winsize ws {};
  if (::ioctl(Fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace orvex
