#pragma once
// Waits with a deadline: the one poll loop of the socket layer and the
// process waits, which goes on after a signal with the time that is left.
//
// Pure functions of the calling thread.

#include <poll.h>

#include <chrono>
#include <cstdint>

namespace orvex {

class TEvent;

// The moment a wait must end; a negative time-out gives none.
class TDeadline {
 public:
  explicit TDeadline(std::int64_t TimeoutMs);
  // Milliseconds left, 0 once passed; -1 without a deadline.
  int LeftMs() const;
  bool Passed() const { return LeftMs() == 0; }

 private:
  bool FNone;
  std::chrono::steady_clock::time_point FEnd;
};

// poll() over Count descriptors until one is ready or Deadline passes,
// in waits of at most SliceMs when SliceMs > 0 (then 0 may come before the
// deadline, so that the caller looks at something in between). Returns
// poll's count (0: time-out), -1 with errno for a failure; EINTR is no
// failure.
int PollUntil(pollfd* Fds, nfds_t Count, const TDeadline& Deadline, int SliceMs = 0);

// How a wait for one descriptor ended.
enum class TWaitOutcome { woReady, woTimedOut, woStopped };

// Waits for Events on Fd and, when given, for Stop, at most TimeoutMs
// (negative: no limit). Throws EOSError when the wait fails.
TWaitOutcome WaitForFd(int Fd, short Events, int TimeoutMs, const TEvent* Stop);

}  // namespace orvex
