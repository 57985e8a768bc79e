#pragma once
// TMultiLog: the fan-out log. Every line goes to every sink in the order
// they were added; each sink filters for itself. AddLog and the writes are
// serialised by a mutex, so the application log may be written from any
// thread (the program writes it from the main thread; the server's
// background builds write it too).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/custom_log.h"
#include "log/file_log.h"

namespace orvex {

// The fan-out's outside face: ILog plus two operations that do nothing and
// answer -1.
class IMultiLog : public virtual ILog {
 public:
  virtual std::int32_t Reserved1(std::int32_t A, std::int32_t B) = 0;
  virtual std::int32_t Reserved2(std::int32_t A) = 0;
};

class TMultiLog : public TCustomLog, public IMultiLog {
 public:
  TMultiLog(std::uint32_t Level, std::string Name) : TCustomLog(Level, std::move(Name)) {}

  // The largest severity of the sinks, or-ed with all their category bits;
  // 0 without sinks.
  std::uint32_t GetLevel() override;
  std::int32_t SetLevel(std::uint32_t) override { return kLogNotSupported; }
  void DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) override;
  // True when any sink is enabled for Level.
  bool Enabled(std::uint32_t Level) override;

  // Appends Log and returns its index; a null log is not added (-1).
  int AddLog(TCustomLogPtr Log);
  // Adds a TFileLog with an empty source name when its file opened; returns
  // it, or nullptr (nothing added) when the file could not be opened.
  std::shared_ptr<TFileLog> AddFileLog(const std::string& FileName, std::uint32_t Options,
                                       std::uint32_t Level);
  // Takes Log out of the sinks; false when it was not one of them.
  bool RemoveLog(const TCustomLogPtr& Log);
  // Drops every sink (the file sinks close their files).
  void Clear();
  int Count();
  TCustomLogPtr Log(int Index);

  std::int32_t Reserved1(std::int32_t, std::int32_t) override { return -1; }
  std::int32_t Reserved2(std::int32_t) override { return -1; }

 private:
  std::recursive_mutex FLock;
  std::vector<TCustomLogPtr> FLogs;
};

using TMultiLogPtr = std::shared_ptr<TMultiLog>;

}  // namespace orvex
