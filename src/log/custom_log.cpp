/*
 * Severity filtering and the calls that turn exceptions into result codes: Write and WriteTo both
 * end in the virtual DoWrite, and whatever it throws comes back as kLogFailed.
 */
#include "log/custom_log.h"

namespace orvex {

// Level 0x10A against filter 0x104 fails on severity, 10 over 4, but passes on the shared bit
// 0x100.
bool LevelAccepted(std::uint32_t Level, std::uint32_t Filter) {
  if ((Level & 0xFFu) <= (Filter & 0xFFu)) return true;
  return (Level & Filter & ~0xFFu) != 0;
}

TCustomLogPtr TCustomLog::CreateChild(const std::string& Name) {
  return std::make_shared<TWrapLog>(shared_from_this(), Name);
}

std::uint32_t TCustomLog::IsEnabled(std::uint32_t Level) {
  try {
    return Enabled(Level) ? 0xFFFFFFFFu : 0;
  } catch (...) {
    return 0;
  }
}

std::int32_t TCustomLog::Write(const std::string& Text, std::uint32_t Level) {
  return WriteTo(Text, FName, Level);
}

std::int32_t TCustomLog::WriteTo(const std::string& Text, const std::string& Source, std::uint32_t Level) {
  try {
    DoWrite(Text, Source, Level);
    return kLogOk;
  } catch (...) {
    return kLogFailed;
  }
}

// Out is emptied on failure, for instance when shared_from_this throws because no shared_ptr owns
// this log.
std::int32_t TCustomLog::CreateChild(const std::string& Name, ILogPtr& Out) {
  try {
    Out = CreateChild(Name);
    return kLogOk;
  } catch (...) {
    Out.reset();
    return kLogFailed;
  }
}

TWrapLog::TWrapLog(TCustomLogPtr Parent, std::string Name)
    : TCustomLog(0xFFFFFFFFu, std::move(Name)), FParent(std::move(Parent)) {}

}  // namespace orvex
