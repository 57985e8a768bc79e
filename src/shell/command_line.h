#pragma once
// The command line: its grammar, and the "wait" option that start-up honours
// before anything else happens.
//
//   orvex DESCRIPTOR COMMAND [-name value | -name | -name+ | -name-]...
//
// Only "-" introduces an option ("/" begins an absolute path). A switch
// (a name ending in "+" or "-", or an option followed by nothing or by
// another option) takes "1", or "0" for a trailing "-"; any other option
// takes the next argument unchanged; a lone "-" there is a value, so that
// "-diff -" names standard output. Names are cut to 255 characters.
//
// --help (or -h) and --version stand for themselves anywhere; any other
// argument that begins with "--" is refused, since no setting name begins
// with "-" and a GNU-style option such as --dry-run would otherwise become a
// setting and the run would go ahead.

#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_texts.h"
#include "util/string_list.h"

namespace orvex {

// The longest option name kept, in characters.
inline constexpr std::size_t kMaxOptionName = 255;
// The wait option's time-out when none (or no number) is given, in seconds.
inline constexpr int kDefaultWaitSeconds = 300;

// What the command line asks of the program before anything else.
enum class TInfoRequest { irNone, irHelp, irVersion };
// The first of --help, -h and --version among Args (argument 0 aside).
TInfoRequest FindInfoRequest(const std::vector<std::string>& Args);

// Fills Descriptor, Command and Params from Args (argument 0, the
// executable, is not used). Params gets one line per option name. Throws
// Exception(kTextInvalidParam) for an argument in option position that is
// empty or does not begin with "-"; Params then holds the options before it.
// An argument anywhere that begins with "--" throws the same before
// anything is filled in.
void ParseCommandLine(const std::vector<std::string>& Args, std::string& Descriptor, std::string& Command,
                      TStringList& Params);

// A decimal integer with an optional sign and surrounding blanks; false when
// Text is none or does not fit in 32 bits.
bool TryStrToInt(std::string_view Text, int& Value);

// Takes "wait" out of Params. Absent or empty: nothing. Otherwise its value
// is "PID[,SECONDS]" (PID 0 and SECONDS 300 when they do not convert) and
// the process is waited for; on time-out throws Exception(kTextWaitFailed +
// CommandLine). A pid that cannot be waited for passes at once.
void WaitForParamProcess(TStringList& Params, const std::string& CommandLine);
// As above with the current process's command line.
void WaitForParamProcess(TStringList& Params);

}  // namespace orvex
