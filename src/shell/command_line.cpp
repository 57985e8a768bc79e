/*
 * Turns the argument vector into a descriptor, a command and a list of named settings, and carries
 * out the wait option found among them. The information request has to be looked for first, since
 * parsing rejects each argument that begins with two dashes, --help included. Waiting then works
 * on the filled list and takes its own entry out of it.
 */
#include "shell/command_line.h"

#include <climits>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/process.h"
#include "util/mask.h"
#include "util/text_compare.h"

namespace orvex {

namespace {

// The first Count characters (code points) of S.
std::string TakeChars(std::string_view S, std::size_t Count) {
  std::size_t pos = 0;
  // Steps by code point, so the cut cannot fall inside a multi-byte character; a shorter text
  // comes back whole.
  for (std::size_t n = 0; n < Count && pos < S.size(); ++n) NextCodePoint(S, pos);
  return std::string(S.substr(0, pos));
}

bool IsOption(std::string_view Arg) { return !Arg.empty() && Arg[0] == '-'; }

bool IsLongOption(std::string_view Arg) { return Arg.size() >= 2 && Arg[0] == '-' && Arg[1] == '-'; }

}  // namespace

TInfoRequest FindInfoRequest(const std::vector<std::string>& Args) {
  for (std::size_t i = 1; i < Args.size(); ++i) {
    if (Args[i] == "--help" || Args[i] == "-h") return TInfoRequest::irHelp;
    if (Args[i] == "--version") return TInfoRequest::irVersion;
  }
  return TInfoRequest::irNone;
}

void ParseCommandLine(const std::vector<std::string>& Args, std::string& Descriptor, std::string& Command,
                      TStringList& Params) {
  Descriptor.clear();
  Command.clear();
  std::size_t count = Args.size();
  for (std::size_t k = 1; k < count; ++k)
    if (IsLongOption(Args[k])) throw Exception(Format(kTextInvalidParam, {Args[k]}));
  if (count < 2) return;
  Descriptor = Args[1];
  std::size_t i = 2;
  if (count > 2) {
    // An option in this place means that no command was given: Command is emptied and i stays at
    // 2, so the loop below parses the same argument.
    Command = Args[2];
    if (IsOption(Command))
      Command.clear();
    else
      i = 3;
  }
  while (i < count) {
    const std::string& arg = Args[i];
    if (!IsOption(arg)) throw Exception(Format(kTextInvalidParam, {arg}));
    std::string name = TakeChars(std::string_view(arg).substr(1), kMaxOptionName);
    // The next argument is a value unless it is missing, empty or an
    // option; a lone "-" is a value (standard output, as in "-diff -").
    std::string_view next = i + 1 < count ? std::string_view(Args[i + 1]) : std::string_view();
    // A value cannot begin with "-" unless it is just "-": "-priority -5" sets priority to "1" and
    // then reads "-5" as an option named "5".
    bool nextIsValue = !next.empty() && (!IsOption(next) || next == "-");
    // "-del-" gives the name "del" and the value "0"; the argument after it is not consumed,
    // whatever it is.
    bool trailingSign = !name.empty() && (name.back() == '+' || name.back() == '-');
    std::string value;
    if (!name.empty() && (trailingSign || !nextIsValue)) {
      value.assign(1, trailingSign && name.back() == '-' ? '0' : '1');
      if (trailingSign) name.pop_back();
      i += 1;
    } else {
      value = i + 1 < count ? Args[i + 1] : std::string();
      i += 2;
    }
    Params.SetValue(name, value);
  }
}

bool TryStrToInt(std::string_view Text, int& Value) {
  std::size_t b = 0, e = Text.size();
  while (b < e && (Text[b] == ' ' || Text[b] == '\t')) ++b;
  while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t')) --e;
  if (b == e) return false;
  bool negative = false;
  if (Text[b] == '+' || Text[b] == '-') negative = Text[b++] == '-';
  if (b == e) return false;
  long long v = 0;
  for (std::size_t k = b; k < e; ++k) {
    if (Text[k] < '0' || Text[k] > '9') return false;
    v = v * 10 + (Text[k] - '0');
    // Checked at each digit, so v cannot overflow however long the text is. The extra 1 lets
    // 2147483648 through for the sake of INT_MIN; without a minus sign the range check below
    // refuses it.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  Value = static_cast<int>(v);
  return true;
}

void WaitForParamProcess(TStringList& Params, const std::string& CommandLine) {
  int index = Params.IndexOfName("wait");
  if (index < 0) return;
  std::string value = Params.ValueFromIndex(index);
  // Removed before the value is looked at, so the entry is gone even when it is empty or the wait
  // times out.
  Params.Delete(index);
  if (value.empty()) return;

  std::size_t pos = 0;
  std::string pidText = ExtractToken(value, pos, ',');
  bool hasSeconds = pos < value.size();
  std::string secondsText = hasSeconds ? ExtractToken(value, pos, ',') : std::string();
  int pid = 0, seconds = 0;
  if (!TryStrToInt(pidText, pid)) pid = 0;
  if (!hasSeconds || !TryStrToInt(secondsText, seconds)) seconds = kDefaultWaitSeconds;
  // Widened before the multiplication: from 2147484 seconds on, the milliseconds no longer fit in
  // 32 bits.
  if (!WaitForProcess(pid, static_cast<std::int64_t>(seconds) * 1000))
    throw Exception(std::string(kTextWaitFailed) + CommandLine);
}

void WaitForParamProcess(TStringList& Params) { WaitForParamProcess(Params, CurrentCommandLine()); }

}  // namespace orvex
