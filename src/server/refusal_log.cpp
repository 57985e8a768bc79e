/*
 * Limits how often refusals of one peer reach the log: Log() writes a refusal or counts it,
 * Flush() reports counts that no later line has carried, and both decide under FLock but write
 * after releasing it, so a slow writer does not hold up other callers.
 */
#include "server/refusal_log.h"

#include <vector>

#include "base/format.h"
#include "log/log.h"
#include "server/server_texts.h"

namespace orvex {

namespace {

constexpr auto kInterval = std::chrono::seconds(1);
// A peer quiet this long is forgotten, so the table stays small.
constexpr auto kForgetAfter = std::chrono::seconds(60);

}  // namespace

TRefusalLog::TRefusalLog(std::function<void(const std::string&)> Write)
    : FWrite(Write ? std::move(Write) : [](const std::string& Text) { LogMsg(Text); }) {}

void TRefusalLog::Log(const std::string& Peer, const std::string& Text, TClock::time_point Now) {
  int leftOut = 0;
  {
    std::lock_guard lock(FLock);
    auto [it, added] = FPeers.try_emplace(Peer);
    if (!added && Now - it->second.Last < kInterval) {
      ++it->second.LeftOut;
      return;
    }
    // Refusals at 0.0, 0.3, 0.6 and 1.2 s: the first is written, two are counted, and the last
    // carries the count 2.
    leftOut = it->second.LeftOut;
    it->second = {Now, 0};
  }
  FWrite(leftOut ? Format(kTextLeftOutSince, {Text, leftOut}) : Text);
}

void TRefusalLog::Flush(TClock::time_point Now) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(FLock);
    for (auto it = FPeers.begin(); it != FPeers.end();) {
      TPeerState& state = it->second;
      if (state.LeftOut > 0 && Now - state.Last >= kInterval) {
        lines.push_back(Format(kTextRefusalsNotLogged, {it->first, state.LeftOut}));
        // The report counts as a written line: it restarts both the peer's second and its time
        // until forgotten.
        state = {Now, 0};
      }
      if (state.LeftOut == 0 && Now - state.Last >= kForgetAfter)
        it = FPeers.erase(it);
      else
        ++it;
    }
  }
  for (const std::string& line : lines) FWrite(line);
}

}  // namespace orvex
