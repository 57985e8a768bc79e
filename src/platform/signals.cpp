#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "platform/event.h"

namespace orvex {

namespace {

// Lock-free, so the handler may set it; read by every thread that waits
// (the apply pool's downloads too).
std::atomic<int> gCancel{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> gInstalled{false};
// Lock-free, so the handler may set it.
std::atomic<bool> gReload{false};

// The descriptor of the event the stop signals set; -1 before
// InstallStopSignals. Lock-free, so the handler may read it.
std::atomic<int> gStopFd{-1};

std::mutex gHookLock;
std::function<bool()> gWaitHook;
std::thread::id gHookThread;

extern "C" void OnCancelSignal(int Signal) {
  if (gCancel) {
    // Asked twice: give up waiting for the next per-file line.
    signal(Signal, SIG_DFL);
    raise(Signal);
    return;
  }
  gCancel = 1;
}

extern "C" void OnReloadSignal(int) { gReload = true; }

extern "C" void OnStopSignal(int) {
  int saved = errno;
  if (int fd = gStopFd; fd >= 0) {
    std::uint64_t one = 1;
    // What TEvent::Set does, without a call that is not async-signal-safe.
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
  }
  errno = saved;
}

// Restarts interrupted reads and writes: every handler only sets a flag or
// an event, which is taken between system calls, not in the middle of one.
void SetHandler(std::initializer_list<int> Signals, void (*Handler)(int)) {
  struct sigaction action {};
  action.sa_handler = Handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : Signals) sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallReloadSignal() { SetHandler({SIGHUP}, OnReloadSignal); }

void InstallStopSignals(TEvent& Event) {
  gStopFd = Event.Handle();
  SetHandler({SIGTERM, SIGINT}, OnStopSignal);
  signal(SIGPIPE, SIG_IGN);
}

void ForgetStopEvent(const TEvent& Event) noexcept {
  int fd = Event.Handle();
  gStopFd.compare_exchange_strong(fd, -1);
}

bool TakeReloadRequest() { return gReload.exchange(false); }

void RequestReload() { gReload = true; }

void InstallCancelHandlers() {
  if (gInstalled.exchange(true)) return;
  // The cancel is taken at the next per-file line.
  SetHandler({SIGINT, SIGTERM}, OnCancelSignal);
}

bool CancelRequested() { return gCancel != 0; }

void RequestCancel() { gCancel = 1; }

void ResetCancel() { gCancel = 0; }

void SetWaitHook(std::function<bool()> Hook) {
  std::lock_guard<std::mutex> guard(gHookLock);
  gWaitHook = std::move(Hook);
  gHookThread = std::this_thread::get_id();
}

bool WaitCancelled() {
  if (CancelRequested()) return true;
  std::function<bool()> hook;
  {
    std::lock_guard<std::mutex> guard(gHookLock);
    if (!gWaitHook || gHookThread != std::this_thread::get_id()) return false;
    hook = gWaitHook;
  }
  // Outside the lock: the hook may run a nested event loop.
  return hook();
}

}  // namespace orvex
