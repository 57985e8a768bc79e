#pragma once
// The log objects: ILog (the log unit's outside face), TCustomLog (the base
// of every sink) and TWrapLog (a named child writing through a parent).
//
// A level word's low byte is the severity (0 most important; the program
// writes 2 for error details, 4 for ordinary lines, 5 for per-file trace);
// bits 8-31 are category bits. A sink accepts a line when the line's
// severity is at most the sink's, or when the two share a category bit.
//
// Log objects are owned by std::shared_ptr (create them with
// std::make_shared); a wrapper keeps its parent alive. Logging never throws
// to its callers. The objects themselves do no locking: TMultiLog (the
// application log) serialises the writes to its sinks.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvex {

// Levels the program writes at.
inline constexpr std::uint32_t kLogError = 2;  // error details
inline constexpr std::uint32_t kLogNote = 4;   // ordinary lines; the default threshold
inline constexpr std::uint32_t kLogTrace = 5;  // per-file trace
inline constexpr std::uint32_t kLogTask = 10;  // echo of a task title
inline constexpr std::uint32_t kLogInfo = 12;  // echo of a result

// Result codes of the ILog operations.
inline constexpr std::int32_t kLogOk = 0;
inline constexpr std::int32_t kLogNotSupported = 1;
// The platform's unspecified-failure code (2147500037): an exception escaped.
inline constexpr std::int32_t kLogFailed = static_cast<std::int32_t>(0x80004005u);

// Interface identities in their braced text form.
inline constexpr std::string_view kIID_ILog = "{42EA478F-7B49-44CE-9EF3-CEEE7B5B97A3}";
inline constexpr std::string_view kIID_IMultiLog = "{83BEB186-B0DE-4C67-AB0A-2861C04C69F7}";

// The acceptance rule: Level passes Filter by severity or by a shared
// category bit.
bool LevelAccepted(std::uint32_t Level, std::uint32_t Filter);

class ILog;
using ILogPtr = std::shared_ptr<ILog>;

// The outside face of every log object. Texts are UTF-8. The operations
// never throw: an exception inside becomes kLogFailed.
class ILog {
 public:
  virtual ~ILog() = default;
  virtual std::uint32_t GetLevel() = 0;
  // kLogOk, or kLogNotSupported where the object has no level of its own.
  virtual std::int32_t SetLevel(std::uint32_t Level) = 0;
  // All ones for true, 0 for false.
  virtual std::uint32_t IsEnabled(std::uint32_t Level) = 0;
  // Writes with the object's own name as source.
  virtual std::int32_t Write(const std::string& Text, std::uint32_t Level) = 0;
  virtual std::int32_t WriteTo(const std::string& Text, const std::string& Source, std::uint32_t Level) = 0;
  // Out receives the new wrapper's interface.
  virtual std::int32_t CreateChild(const std::string& Name, ILogPtr& Out) = 0;
};

class TCustomLog;
using TCustomLogPtr = std::shared_ptr<TCustomLog>;

class TCustomLog : public virtual ILog, public std::enable_shared_from_this<TCustomLog> {
 public:
  TCustomLog(std::uint32_t Level, std::string Name) : FName(std::move(Name)), FLevel(Level) {}
  ~TCustomLog() override = default;

  std::uint32_t GetLevel() override { return FLevel; }
  std::int32_t SetLevel(std::uint32_t Level) override {
    FLevel = Level;
    return kLogOk;
  }
  // A new TWrapLog over this log (which must be owned by a shared_ptr).
  virtual TCustomLogPtr CreateChild(const std::string& Name);
  // Writes one line; the base class writes nothing.
  virtual void DoWrite(const std::string&, const std::string&, std::uint32_t) {}
  // The acceptance rule against FLevel.
  virtual bool Enabled(std::uint32_t Level) { return LevelAccepted(Level, FLevel); }

  const std::string& Name() const { return FName; }
  void SetName(std::string Name) { FName = std::move(Name); }

  // ILog
  std::uint32_t IsEnabled(std::uint32_t Level) override;
  std::int32_t Write(const std::string& Text, std::uint32_t Level) override;
  std::int32_t WriteTo(const std::string& Text, const std::string& Source, std::uint32_t Level) override;
  std::int32_t CreateChild(const std::string& Name, ILogPtr& Out) override;

 protected:
  std::string FName;
  std::uint32_t FLevel;
};

// Gives a part of the program its own source name while writing through
// FParent, which it keeps alive. Its own level is all ones and unused.
class TWrapLog : public TCustomLog {
 public:
  TWrapLog(TCustomLogPtr Parent, std::string Name);
  std::uint32_t GetLevel() override { return FParent->GetLevel(); }
  std::int32_t SetLevel(std::uint32_t) override { return kLogNotSupported; }
  void DoWrite(const std::string& Text, const std::string& Source, std::uint32_t Level) override {
    FParent->DoWrite(Text, Source, Level);
  }
  bool Enabled(std::uint32_t Level) override { return FParent->Enabled(Level); }
  const TCustomLogPtr& Parent() const { return FParent; }

 private:
  TCustomLogPtr FParent;
};

}  // namespace orvex
