#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace orvex {

namespace {

volatile sig_atomic_t gCancel = 0;
std::atomic<bool> gInstalled{false};
// Lock-free, so the handler may set it.
std::atomic<bool> gReload{false};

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

}  // namespace

void InstallReloadSignal() {
  struct sigaction action {};
  action.sa_handler = OnReloadSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
}

bool TakeReloadRequest() { return gReload.exchange(false); }

void RequestReload() { gReload = true; }

void InstallCancelHandlers() {
  if (gInstalled.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // Restart interrupted reads and writes: the cancel is taken at the next
  // per-file line, not in the middle of a system call.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
