#pragma once
// ISyncFront: everything the sync engine says, asks or shows goes through it.
// The job holds its front by a counted reference (std::shared_ptr). All calls
// arrive on the main thread. A front may cancel a running operation by
// throwing (EAbort for a user's cancel) from any of its operations; the
// engine lets it propagate.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvex {

// Kinds of Notify: 0-9 are plain log levels (kLogError, kLogNote of log/custom_log.h).
enum TMessageKind : std::int32_t {
  mkTask = 10,     // non-empty text: a task begins (its title); empty: the task ends
  mkStage = 11,    // the running task entered a stage
  mkInfo = 12,     // a result the user should see
  mkTrace = 13,    // per-file line while scanning or hashing (full path)
  mkFileOp = 14,   // per-file line while applying changes (operation and result)
  mkLeftOut = 15,  // a name left out of a list (catalogue/left_out.h), one line each
};

class ISyncFront {
 public:
  virtual ~ISyncFront() = default;
  // Asks the user to confirm what Text describes; true means go ahead.
  virtual bool Request(const std::string& Title, const std::string& Text) = 0;
  // Reports a line according to Kind (TMessageKind or a log level).
  virtual void Notify(std::string_view Text, std::int32_t Kind) = 0;
  // Positions a progress indicator: Position of Max (item index, count - 1).
  virtual void Progress(std::int32_t Position, std::int32_t Max) = 0;
  // True when Request puts the question to a person who can say no; false
  // when the front answers by itself (batch mode), so that the engine turns
  // a question whose automatic yes would be dangerous into an error.
  virtual bool AsksUser() const { return false; }
};

using ISyncFrontPtr = std::shared_ptr<ISyncFront>;

// The default front: every call becomes lines of the application log, every
// question is answered yes. Raises nothing. Its operations are virtual so
// that the window front can override them and call back into them.
class TDefSyncFront : public ISyncFront {
 public:
  bool Request(const std::string& Title, const std::string& Text) override;
  void Notify(std::string_view Text, std::int32_t Kind) override;
  void Progress(std::int32_t Position, std::int32_t Max) override;
};

}  // namespace orvex
