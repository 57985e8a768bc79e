#pragma once
// The process-wide state of the program shell, created at start and living
// until the process ends. The batch dispatcher, the job control and the
// windows all read it. Main thread only.

#include <string>

#include "util/string_list.h"

namespace orvex {

// The first command-line argument, unchanged (a descriptor file for the
// sync commands, a command line for "run"); empty without arguments.
extern std::string Descriptor;
// The second argument unless it is an option; non-empty selects batch mode.
extern std::string Command;
// The options of the command line as name=value lines, one per name (names
// compare without regard to case; a repeated name replaces the value).
extern TStringList Params;
// True in batch mode unless the "verbose" setting is "1": the front then
// answers questions itself and shows no information boxes.
extern bool Quiet;

}  // namespace orvex
