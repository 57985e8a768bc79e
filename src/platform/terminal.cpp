#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orvex {

bool IsTerminal(int Fd) { return ::isatty(Fd) == 1; }

int TerminalWidth(int Fd) {
  struct winsize ws {};
  if (::ioctl(Fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

bool IsJournalStream(int Fd) {
  const char* value = std::getenv("JOURNAL_STREAM");
  if (!value || !*value) return false;
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return false;
  // Inherited by a child whose standard error went elsewhere, the variable
  // no longer describes it: only a match counts.
  return std::string(value) == std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace orvex
