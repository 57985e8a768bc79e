#include "platform/wait.h"

#include <algorithm>
#include <cerrno>

#include "platform/event.h"
#include "platform/file_system.h"

namespace orvex {

TDeadline::TDeadline(std::int64_t TimeoutMs)
    : FNone(TimeoutMs < 0),
      FEnd(std::chrono::steady_clock::now() +
           std::chrono::milliseconds(std::max<std::int64_t>(TimeoutMs, 0))) {}

int TDeadline::LeftMs() const {
  if (FNone) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(FEnd - std::chrono::steady_clock::now()).count();
  // Rounded up, so that a wait never ends a fraction early and spins.
  if (left <= 0 && FEnd > std::chrono::steady_clock::now()) left = 1;
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1'000'000'000));
}

int PollUntil(pollfd* Fds, nfds_t Count, const TDeadline& Deadline, int SliceMs) {
  for (;;) {
    int wait = Deadline.LeftMs();
    if (SliceMs > 0) wait = wait < 0 ? SliceMs : std::min(wait, SliceMs);
    int rc = ::poll(Fds, Count, wait);
    if (rc > 0 || (rc < 0 && errno != EINTR)) return rc;
    // A signal, or a long deadline waited for in parts: go on with the rest.
    if ((rc == 0 && SliceMs > 0) || Deadline.Passed()) return 0;
  }
}

TWaitOutcome WaitForFd(int Fd, short Events, int TimeoutMs, const TEvent* Stop) {
  pollfd fds[2] = {{Fd, Events, 0}, {Stop ? Stop->Handle() : -1, POLLIN, 0}};
  int n = PollUntil(fds, Stop ? 2 : 1, TDeadline(TimeoutMs));
  if (n < 0) RaiseOSError(errno, "poll");
  if (Stop && fds[1].revents) return TWaitOutcome::woStopped;
  if (n > 0) return TWaitOutcome::woReady;
  return TWaitOutcome::woTimedOut;
}

}  // namespace orvex
