// The command line and the "run" command's splitter: arguments come from
// whoever starts the program. Input: arguments separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "platform/process.h"
#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  std::string text(reinterpret_cast<const char*>(Data), Size);
  std::vector<std::string> args{"orvex"};
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string descriptor, command;
  orvex::TStringList params;
  try {
    orvex::ParseCommandLine(args, descriptor, command, params);
  } catch (const orvex::Exception&) {
  }
  for (int i = 0; i < params.Count(); ++i) {
    int value = 0;
    orvex::TryStrToInt(params.ValueFromIndex(i), value);
  }
  orvex::SplitCommandLine(text);
  return 0;
}
