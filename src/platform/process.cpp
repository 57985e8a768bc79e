/*
 * Answers questions about the current process through /proc and system calls, and starts or waits
 * for others. RunProcess splits its command line with SplitCommandLine and hands the words
 * straight to posix_spawnp, so no shell interprets them. WaitForProcess prefers a pidfd, which
 * wakes it as soon as the process ends, and falls back to checking at intervals. Failures come
 * back as return values, with errno set where RunProcess cannot start a program.
 */
#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/wait.h"

extern char** environ;

namespace orvex {

namespace {

// Poll interval where the kernel has no pidfd_open.
constexpr std::int64_t kWaitPollMs = 50;

// Signal 0 delivers nothing and just tests for existence. A child that has ended but has not been
// reaped still counts as alive.
bool ProcessAlive(int Pid) {
  if (kill(Pid, 0) == 0) return true;
  // EPERM: it exists but belongs to someone else.
  return errno == EPERM;
}

bool WaitByPolling(int Pid, std::int64_t TimeoutMs) {
  std::int64_t deadline = TickCount() + TimeoutMs;
  while (ProcessAlive(Pid)) {
    std::int64_t left = deadline - TickCount();
    if (left <= 0) return false;
    // The last sleep is cut to the time left: with 120 ms the sleeps are about 50, 50 and 20 ms.
    // The process is checked once more before the time-out is reported.
    SleepMs(left < kWaitPollMs ? left : kWaitPollMs);
  }
  return true;
}

}  // namespace

const std::string& ExecutablePath() {
  static const std::string path = [] {
    std::string buffer(4096, '\0');
    // readlink writes no terminating zero, so the count it returns sets the length.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }();
  return path;
}

std::vector<std::string> CommandLineArgs() {
  std::vector<std::string> args;
  std::string text;
  if (!ReadWholeFile("/proc/self/cmdline", text)) return args;
  std::size_t start = 0;
  while (start < text.size()) {
    // Each argument ends with a zero byte, so two in a row mean an empty argument: "a\0\0b\0"
    // gives "a", "" and "b".
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string QuoteArgument(std::string_view Arg) {
  if (!Arg.empty() && Arg.find_first_of(" \t") == std::string_view::npos) return std::string(Arg);
  std::string quoted = "\"";
  quoted.append(Arg).append("\"");
  return quoted;
}

std::string CurrentCommandLine() {
  std::string line;
  for (const auto& arg : CommandLineArgs()) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(arg);
  }
  return line;
}

int ProcessId() { return static_cast<int>(getpid()); }

int ThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

std::string GetEnv(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? value : "";
}

std::vector<std::string> SplitCommandLine(std::string_view CommandLine) {
  std::vector<std::string> args;
  std::string current;
  // Tells an empty quoted word from no word at all: a "" b gives three arguments, while extra
  // blanks give none.
  bool inWord = false;
  enum { kPlain, kSingle, kDouble } state = kPlain;
  for (std::size_t i = 0; i < CommandLine.size(); ++i) {
    char c = CommandLine[i];
    switch (state) {
      case kPlain:
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
          if (inWord) args.push_back(std::move(current));
          // A moved-from string has unspecified content, so it is cleared before the next word.
          current.clear();
          inWord = false;
        } else if (c == '\'') {
          state = kSingle;
          inWord = true;
        } else if (c == '"') {
          state = kDouble;
          inWord = true;
        } else if (c == '\\' && i + 1 < CommandLine.size()) {
          current += CommandLine[++i];
          inWord = true;
        } else {
          current += c;
          inWord = true;
        }
        break;
      case kSingle:
        if (c == '\'')
          state = kPlain;
        else
          current += c;
        break;
      case kDouble:
        if (c == '"') {
          state = kPlain;
        } else if (c == '\\' && i + 1 < CommandLine.size() &&
                   std::string_view("\\\"$`").find(CommandLine[i + 1]) != std::string_view::npos) {
          current += CommandLine[++i];
        } else {
          current += c;
        }
        break;
    }
  }
  // An unterminated quote runs to the end of the line.
  if (inWord) args.push_back(std::move(current));
  return args;
}

bool WaitForProcess(int Pid, std::int64_t TimeoutMs) {
  if (Pid <= 0) return true;
  if (TimeoutMs < 0) TimeoutMs = 0;
#ifdef SYS_pidfd_open
  // A pidfd becomes readable when the process ends and stays tied to that process, even if its
  // number is reused later.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, Pid, 0));
  if (fd >= 0) {
    TFileHandle handle(fd);
    const TDeadline deadline(TimeoutMs);
    pollfd p{fd, POLLIN, 0};
    int rc = PollUntil(&p, 1, deadline);
    if (rc >= 0) return rc > 0;
    // Polling failed, so checking at intervals takes over with just the time that is left.
    return WaitByPolling(Pid, deadline.LeftMs());
  }
  // No such process counts as ended. Other errors, such as a kernel without this call, go on to
  // the polling below.
  if (errno == ESRCH) return true;
#endif
  if (!ProcessAlive(Pid)) return true;
  return WaitByPolling(Pid, TimeoutMs);
}

int RunProcess(std::string_view CommandLine, std::uint32_t Flags) {
  std::vector<std::string> args = SplitCommandLine(CommandLine);
  if (args.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // These pointers lead into the strings of args, which must stay unchanged until the spawn
  // returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The child starts with default signal dispositions and an open mask,
  // whatever batch mode installed for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags the signal set and mask stored above would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawnp returns its error code instead of setting errno, so it is copied to where
    // callers look.
    errno = rc;
    return -1;
  }
  if (!(Flags & rpWaitExit)) return kStillActive;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal handled in this process may interrupt the wait; the child is still running then.
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace orvex
