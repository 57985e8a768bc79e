#pragma once
// The batch commands that run a sync job: "sync", "resume" (the change set
// of the option -diff), and, so that everything the window does can be
// scripted, "build" (rebuild the list file), "check" (the tree against its
// list; -new also looks for files the list does not name; exit code 1 when
// something differs) and "prepare" (-diff FILE: the change set to apply
// later, with the master's list in the ".list" beside it).
//
// Each command reports through a TTerminalFront on the context's streams;
// -quiet keeps its result lines off standard output. "sync" and "resume"
// end with kExitOperationsFailed (after kTextOperationsFailed, and the
// follow-up start) when a file operation failed under policy 0 and the run
// went on to its end. "check" ends with kExitDiffers when the tree differs
// and kExitTrouble when it fails. "prepare -diff -" writes the change list
// with its summary to standard output and no file. The options a command
// consumes (-diff, -new) never reach the settings, nor do the one-run
// options (kRunOnlyKeys: -quiet, -maxdelete).

#include <functional>
#include <memory>

#include "shell/batch.h"
#include "shell/shell_texts.h"
#include "shell/terminal_front.h"

namespace orvex {

// Makes the front a command's job reports through out of the command's
// terminal front (the windows' dialogs of a verbose run on a display). An
// empty wrapper, the default, leaves the terminal front.
using TBatchFrontWrapper = std::function<ISyncFrontPtr(const std::shared_ptr<TTerminalFront>&)>;
void SetBatchFrontWrapper(TBatchFrontWrapper Wrapper);

// Adds (or replaces) the five commands in Table.
void AddSyncCommands(TBatchTable& Table);

}  // namespace orvex
