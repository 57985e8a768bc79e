#pragma once
// The batch dispatcher: a table of commands (name, handler), the built-in
// "run", the follow-up start of the "run" option, the application exception
// handler's batch form, and the exit codes.
//
// The sync commands ("sync", "resume", "build", "check", "prepare") are
// handlers that the job control adds to the table (TBatchTable::Add
// replaces an entry of the same name); DefaultBatchCommands() holds "run"
// and, until they are replaced, "sync" and "resume" entries that fail with
// kTextCommandUnavailable. Main thread only.

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_texts.h"
#include "sync/sync_front.h"
#include "util/string_list.h"

namespace orvex {

// Exit codes. 0 and 1 are the program's own; the others tell a script
// apart what 1 would lump together.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
// "check": the tree differs from its list (1, as diff and cmp answer), and
// the list or the tree could not be read (2).
inline constexpr int kExitDiffers = 1;
inline constexpr int kExitTrouble = 2;
// "sync", "resume": the run went to its end under failure policy 0, but
// file operations failed.
inline constexpr int kExitOperationsFailed = 3;

// The flags the shell starts processes with: show state "default", no wait.
inline constexpr std::uint32_t kRunFlags = 10;

// What a command handler works with. Params is the process-wide list by
// default; the dispatcher has already taken "run" out of it (FollowUp).
struct TBatchContext {
  std::string Descriptor;
  std::string Command;
  TStringList* Params = nullptr;
  // The follow-up command line of the "run" option; started by a handler
  // through StartFollowUp after its command succeeded.
  std::string FollowUp;
  // The exit code of a handler that returns (kExitSuccess unless it sets
  // another), and of one that throws (kExitFailure unless it sets another).
  int ExitCode = kExitSuccess;
  int FailureExitCode = kExitFailure;
  // The command line of this process, for messages.
  std::string CommandLine;
  std::ostream* Out = nullptr;
  std::ostream* Err = nullptr;
  // The application exception handler; BatchAppException on *Err when empty.
  std::function<void(const std::exception&)> AppException;
  // What a handler keeps until the dispatcher has reported its outcome (the
  // job, which saves its descriptor when it goes): a failure's "ERROR:"
  // line comes first, as at start-up. Released by RunBatch.
  std::shared_ptr<void> Job;
};

// A command handler: does its work and throws on failure (EAbort for a
// cancel, which is reported by nobody). Returning is success.
using TBatchHandler = std::function<void(TBatchContext&)>;

class TBatchTable {
 public:
  // Adds Name, or replaces the handler of a command of that name.
  void Add(std::string Name, TBatchHandler Handler);
  // The command whose name equals Name without regard to case; nullptr when
  // none.
  const TBatchHandler* Find(std::string_view Name) const;
  std::vector<std::string> Names() const;

 private:
  struct TEntry {
    std::string Name;
    TBatchHandler Handler;
  };
  std::vector<TEntry> FEntries;
};

// "run" (starts Descriptor as a command line and succeeds), and "sync" and
// "resume" failing with kTextCommandUnavailable until the job control
// replaces them.
TBatchTable DefaultBatchCommands();

// A context over the process-wide Descriptor, Command and Params and the
// standard streams.
TBatchContext MakeBatchContext();

// Runs Context.Command from Commands: takes "run" out of Params into
// FollowUp, finds the command
// (kTextUnknownCommand with the command and the command line when there is
// none) and calls it. Any exception goes to the application exception
// handler, except EAbort, which reports nothing. Returns the exit code:
// Context.ExitCode when the handler returned, Context.FailureExitCode when
// it threw, kExitFailure for an unknown command.
int RunBatch(const TBatchTable& Commands, TBatchContext& Context);

// Reports E as the dispatcher reports an exception that ends a command
// (through Context.AppException, or BatchAppException on Context.Err), for
// a handler that reports an error and goes on.
void ReportBatchError(TBatchContext& Context, const std::exception& E);

// Starts Context.FollowUp when it is not empty: reports kTextRunProcess + the
// command line through Front at level 4, then starts it without waiting;
// throws EOSError when it cannot be started.
void StartFollowUp(TBatchContext& Context, ISyncFront& Front);

// Starts CommandLine with kRunFlags; throws EOSError when it cannot.
void StartProcessOrRaise(const std::string& CommandLine);

// The batch form of the application exception handler: "ERROR: " + message
// in the log at level 4 (line breaks CR LF) and the message on Err (line
// breaks LF). EAbort reports nothing.
void BatchAppException(const std::exception& E, std::ostream& Err);

// The message of an exception as the handlers show it.
std::string ExceptionMessage(const std::exception& E);

}  // namespace orvex
