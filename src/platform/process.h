#pragma once
// The process itself (its executable, its command line, its ids, its
// environment) and other processes (waiting for one, starting one).
// Safe from any thread; ExecutablePath is resolved once, at first use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The running executable's full path from /proc/self/exe, read once (after
// a self-replacement the link names the renamed file, so we keep the first
// answer). Empty when it cannot be read.
const std::string& ExecutablePath();
// The process arguments as started (argv, argument 0 included), read from
// /proc/self/cmdline.
std::vector<std::string> CommandLineArgs();
// The arguments joined by blanks, each one that contains a blank or is
// empty in double quotes.
std::string CurrentCommandLine();
// Quotes one argument as CurrentCommandLine does.
std::string QuoteArgument(std::string_view Arg);

int ProcessId();
int ThreadId();
// The value of an environment variable, empty when it is unset.
std::string GetEnv(const char* Name);

// Splits a command line into arguments as a POSIX shell does, without
// expansions: blanks (space, tab, line breaks) separate, single and double
// quotes group and are removed, a backslash escapes the next character
// outside single quotes (inside double quotes only before \, ", $ and `).
std::vector<std::string> SplitCommandLine(std::string_view CommandLine);

// True when the process Pid has ended or cannot be waited for (Pid <= 0, no
// such process); false when it is still running after TimeoutMs
// milliseconds. A process of another user is waited for, never signalled.
bool WaitForProcess(int Pid, std::int64_t TimeoutMs);

// RunProcess flags: the low 16 bits are a window show state (no meaning on
// Linux), rpWaitExit waits for the process and answers its exit code,
// rpWaitIdle has no counterpart here and is ignored.
inline constexpr std::uint32_t rpWaitExit = 0x10000;
inline constexpr std::uint32_t rpWaitIdle = 0x20000;
// The answer of RunProcess for a process left running.
inline constexpr int kStillActive = 259;

// Starts CommandLine (split by SplitCommandLine, the program searched on
// PATH, no shell) with the standard streams inherited. Returns -1 when it
// cannot be started (errno tells why: ENOENT for an empty command or a
// program that is not found), the exit code with rpWaitExit (-1 when the
// wait fails, 128 + signal for a process killed by a signal), kStillActive
// otherwise.
int RunProcess(std::string_view CommandLine, std::uint32_t Flags);

}  // namespace orvex
