#pragma once
// TAllowList: the networks whose peers may connect to the sync server.
//
// A plain value; safe to read from any thread once made.

#include <string_view>
#include <vector>

#include "platform/peer_address.h"

namespace orvex {

// Entries separated by ";", "," or blanks, each an address ("10.1.2.3",
// "::1") or a network in prefix form ("192.168.0.0/16", "fd00::/8"); "any"
// stands for every address. An empty list allows nobody.
class TAllowList {
 public:
  // Throws Exception naming the entry when one is not an address or network.
  static TAllowList Parse(std::string_view Text);
  // The default of the sync server: loopback only (127.0.0.0/8 and ::1).
  static TAllowList Loopback();

  bool Allows(const TPeerAddress& Peer) const;
  bool Empty() const { return FRules.empty(); }

 private:
  struct TRule {
    TPeerAddress Network;
    int PrefixBits = 0;
  };
  std::vector<TRule> FRules;
};

}  // namespace orvex
