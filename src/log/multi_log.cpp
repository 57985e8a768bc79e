/*
 * Hands each line to a list of sinks under one mutex, held for the whole pass, so lines from
 * several threads reach the sinks in the same order. Because the mutex is recursive, a sink may
 * write to this log again on the same thread without deadlock. DoWrite does not ask Enabled first;
 * the level check is left to the sinks.
 */
#include "log/multi_log.h"

namespace orvex {

std::uint32_t TMultiLog::GetLevel() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Severity and category bits are merged separately: sinks at 0x104 and 0x205 give 0x305.
  std::uint32_t severity = 0, categories = 0;
  for (const auto& log : FLogs) {
    std::uint32_t level = log->GetLevel();
    if ((level & 0xFF) > severity) severity = level & 0xFF;
    categories |= level & ~0xFFu;
  }
  return severity | categories;
}

void TMultiLog::DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (const auto& log : FLogs) {
    try {
      log->DoWrite(Text, Source, Level);
    } catch (...) {
      // One failing sink never keeps a line from the others.
    }
  }
}

bool TMultiLog::Enabled(std::uint32_t Level) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (const auto& log : FLogs)
    if (log->Enabled(Level)) return true;
  return false;
}

int TMultiLog::AddLog(TCustomLogPtr Log) {
  if (!Log) return -1;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FLogs.push_back(std::move(Log));
  return static_cast<int>(FLogs.size()) - 1;
}

std::shared_ptr<TFileLog> TMultiLog::AddFileLog(const std::string& FileName, std::uint32_t Options,
                                                std::uint32_t Level) {
  // The file is opened before the mutex is taken, so a slow open does not hold up other writers.
  auto log = std::make_shared<TFileLog>(FileName, Options, Level, "");
  if (!log->IsOpen()) return nullptr;
  AddLog(log);
  return log;
}

bool TMultiLog::RemoveLog(const TCustomLogPtr& Log) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (auto it = FLogs.begin(); it != FLogs.end(); ++it) {
    // Compares pointers and stops at the first match: a sink added twice stays in once, and later
    // indexes move down by one.
    if (*it == Log) {
      FLogs.erase(it);
      return true;
    }
  }
  return false;
}

void TMultiLog::Clear() {
  // Declared outside the locked block, so the references held here are dropped after the mutex is
  // released.
  std::vector<TCustomLogPtr> logs;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    logs.swap(FLogs);
  }
}

int TMultiLog::Count() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return static_cast<int>(FLogs.size());
}

TCustomLogPtr TMultiLog::Log(int Index) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (Index < 0 || Index >= static_cast<int>(FLogs.size())) return nullptr;
  return FLogs[Index];
}

}  // namespace orvex
