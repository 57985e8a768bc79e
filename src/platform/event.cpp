/*
 * Keeps the flag in an eventfd counter: nonzero means set, and poll sees it as readable.
 */
#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/signals.h"

namespace orvex {

TEvent::TEvent() {
  FHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FHandle < 0) RaiseOSError(errno, "eventfd");
}

TEvent::~TEvent() {
  ForgetStopEvent(*this);
  ::close(FHandle);
}

void TEvent::Set() noexcept {
  std::uint64_t one = 1;
  // A full counter still leaves the event set, so the result is moot.
  [[maybe_unused]] ssize_t n = ::write(FHandle, &one, sizeof one);
}

// One read takes the whole counter to zero, so a single Reset undoes three Sets. On a clear event
// the nonblocking read just fails.
void TEvent::Reset() noexcept {
  std::uint64_t value;
  [[maybe_unused]] ssize_t n = ::read(FHandle, &value, sizeof value);
}

bool TEvent::IsSet() const noexcept {
  pollfd p{FHandle, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace orvex
