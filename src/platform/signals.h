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

}  // namespace orvex
