#pragma once
// TRefusalLog: how the server logs what it refuses a peer (a name it does
// not serve, an unknown catalogue, a connection it does not take). At most
// one line a second is written per peer address, so that one peer cannot
// flood the log; the refusals left out meanwhile are counted, and the next
// line of that peer, or Flush() once its second is over, gives the count.
//
// Threads: every operation may be called from any thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvex {

class TRefusalLog {
 public:
  using TClock = std::chrono::steady_clock;
  // Write receives each line; by default it goes to the application log.
  explicit TRefusalLog(std::function<void(const std::string&)> Write = {});

  // Writes Text, a refusal of Peer (its address), unless a refusal of Peer
  // was written less than a second before Now; then only counts it.
  void Log(const std::string& Peer, const std::string& Text, TClock::time_point Now = TClock::now());
  // Writes the count of each peer's refusals still left out whose second
  // is over, and forgets peers quiet for a while.
  void Flush(TClock::time_point Now = TClock::now());

 private:
  struct TPeerState {
    TClock::time_point Last;  // when its last line was written
    int LeftOut = 0;          // refusals since then not written
  };
  std::function<void(const std::string&)> FWrite;
  std::mutex FLock;
  std::unordered_map<std::string, TPeerState> FPeers;
};

}  // namespace orvex
