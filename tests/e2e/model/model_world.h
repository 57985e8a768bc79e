#pragma once
// The model test's view of the disk: what a tree holds (snapshots), how a
// process is run and killed, how a list file reads, and the digests a list
// carries. Everything here is independent of the program under test: the
// model judges orvex by what is on disk, never by its own code.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::model {

// A name or text in single quotes for /bin/sh, whatever bytes it holds.
std::string ShellQuote(std::string_view Text);

// One entry of a tree as lstat and a read see it.
struct TEntry {
  char Type = 'f';  // 'f' regular file, 'd' directory, 'l' link, 'o' other
  std::string Bytes;
  unsigned Mode = 0;
  std::int64_t MtimeNs = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TEntry&) const = default;
};
// Relative path ("/" between components) -> entry, directories included.
using TSnapshot = std::map<std::string, TEntry>;

// Every entry below Root (Root itself left out), links not followed; empty
// when Root does not exist.
TSnapshot TakeSnapshot(const std::string& Root);

struct TRunResult {
  int Exit = -1;  // exit code, or 128 + signal
  std::string Out, Err;
  bool Killed = false;  // we sent SIGKILL (the kill time or the time-out)
  bool TimedOut = false;
};

// Runs Argv[0] (searched on PATH) with the rest as arguments in folder Cwd,
// standard input empty, no display. SIGKILL after KillAfterMs (> 0), and in
// any case after TimeoutMs.
TRunResult RunCommand(const std::vector<std::string>& Argv, const std::string& Cwd, int KillAfterMs,
                      int TimeoutMs);

// The kind of a list file, by its extension as the program reads it.
enum class TListKind { None, MD5, SFV, CSV };

// A list file's entries: key ("\" between components, "./" and "."
// components dropped, as a reader should take them) -> its fingerprint in
// upper case (MD5 digest, CRC-32) or "time;size" (CSV). Comment lines and
// blank lines are skipped; a line that does not parse is kept under the key
// "?" + the line, so it shows in a comparison.
std::map<std::string, std::string> ParseList(TListKind Kind, const std::string& Text);

// Text converted from Windows-1251 to UTF-8 (iconv).
std::string FromCp1251(const std::string& Text);

// The fingerprint a list should carry for a file with Entry's content and
// times, in ParseList's form.
std::string Fingerprint(TListKind Kind, const TEntry& Entry);

}  // namespace orvex::model
