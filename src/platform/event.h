#pragma once
// TEvent: a flag that a thread can wait for together with sockets. Set()
// from any thread, and from a signal handler, wakes every wait that
// includes it; it stays set until Reset().
//
// Threads: Set, Reset and IsSet from any thread; any number of waiters.

namespace orvex {

class TEvent {
 public:
  TEvent();  // throws EOSError when the system has no event left
  ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  // Sets the event; async-signal-safe.
  void Set() noexcept;
  // Clears it.
  void Reset() noexcept;
  bool IsSet() const noexcept;
  // The descriptor that is readable while the event is set; for waits.
  int Handle() const { return FHandle; }

 private:
  int FHandle = -1;
};

}  // namespace orvex
