#pragma once
// The batch cancel: in batch mode there is no cancel button, so SIGINT and
// SIGTERM act as a confirmed cancel. The batch dispatcher calls
// InstallCancelHandlers() once; the job's front polls CancelRequested() at
// each per-file notification and raises the silent abort (EAbort) when it is
// set, so temporary files are cleaned up and the exit code is 1.
//
// The handlers only set a flag (async-signal-safe); a second signal of the
// same kind while the flag is set ends the process at once with the
// default action, so a stuck run can still be stopped.
//
// The window has no signal: its cancel is confirmed in the progress window,
// which only hears a click while the main thread processes events. So long
// waits (for a server's reply) call a wait hook between their slices; the
// window installs one that processes its events and answers whether a cancel
// was confirmed.

#include <functional>

namespace orvex {

// Installs the SIGINT and SIGTERM handlers (idempotent).
void InstallCancelHandlers();
// True once SIGINT or SIGTERM arrived after InstallCancelHandlers (or after
// RequestCancel). Safe from any thread.
bool CancelRequested();
// Sets the flag as a signal would (tests, and fronts that cancel themselves).
void RequestCancel();
// Clears the flag.
void ResetCancel();

// The server's reload: SIGHUP asks it to read its configuration again and
// reopen its log file. The handler only sets a flag, which the server takes
// between two accepts.
//
// Installs the SIGHUP handler (idempotent).
void InstallReloadSignal();
// True once when SIGHUP arrived (or RequestReload was called) since the last
// call; clears the request. Safe from any thread.
bool TakeReloadRequest();
// Asks for a reload as SIGHUP would.
void RequestReload();

// The server's stop: SIGTERM and SIGINT set an event, which every wait of
// the server includes, so it ends between two requests.
class TEvent;
// Makes SIGTERM and SIGINT set Event and ignores SIGPIPE, so a peer that goes
// away is an error of one write rather than the end of the server. Event's
// destructor takes it back from the handler.
void InstallStopSignals(TEvent& Event);
// Ends the signals' use of Event when it is theirs (TEvent's destructor).
void ForgetStopEvent(const TEvent& Event) noexcept;

// Installs Hook for the calling thread (empty: removes it); one hook at a
// time. The hook may throw only EAbort.
void SetWaitHook(std::function<bool()> Hook);
// Called between the slices of a long wait: true when the wait is to end as
// a cancel, i.e. CancelRequested() or, on the hook's own thread only, the
// hook's answer (another thread never runs it).
bool WaitCancelled();

}  // namespace orvex
