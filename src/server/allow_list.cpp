/*
 * Turns a text of addresses and networks into rules and tests peers against them. Parse builds the
 * whole list or throws at the first bad entry, so a partial list never gets out. Allows accepts a
 * peer at the first rule of its family whose leading bits match, as SamePrefix compares them.
 */
#include "server/allow_list.h"

#include <cstring>
#include <string>

#include "base/exceptions.h"
#include "base/format.h"
#include "server/server_texts.h"
#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// Compares the first Bits bits of two addresses of the same family.
bool SamePrefix(const TPeerAddress& A, const TPeerAddress& B, int Bits) {
  int whole = Bits / 8;
  if (std::memcmp(A.Bytes.data(), B.Bytes.data(), whole) != 0) return false;
  int rest = Bits % 8;
  // At /128 no byte is left after the whole ones, so reading on would pass the address's end.
  if (rest == 0) return true;
  // For /20, whole is 2 and rest is 4: mask 0xF0 compares the upper half of the third byte.
  std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (A.Bytes[whole] & mask) == (B.Bytes[whole] & mask);
}

}  // namespace

TAllowList TAllowList::Parse(std::string_view Text) {
  TAllowList list;
  std::size_t pos = 0;
  while (pos <= Text.size()) {
    std::size_t end = Text.find_first_of(";, \t", pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string entry = Trim(Text.substr(pos, end - pos));
    pos = end + 1;
    if (entry.empty()) continue;
    // A zero-length prefix matches its whole family, hence one rule for each.
    if (SameText(entry, "any") || entry == "*") {
      list.FRules.push_back({TPeerAddress{true, {}}, 0});
      list.FRules.push_back({TPeerAddress{false, {}}, 0});
      continue;
    }
    TRule rule;
    std::string_view address = entry;
    // -1 means no prefix was given, -2 a malformed one.
    int bits = -1;
    if (std::size_t slash = entry.find('/'); slash != std::string::npos) {
      address = std::string_view(entry).substr(0, slash);
      std::string_view digits = std::string_view(entry).substr(slash + 1);
      bits = 0;
      if (digits.empty() || digits.size() > 3) bits = -2;
      for (char c : digits) {
        if (c < '0' || c > '9') bits = -2;
        if (bits >= 0) bits = bits * 10 + (c - '0');
      }
    }
    if (bits == -2 || !TPeerAddress::Parse(address, rule.Network))
      throw Exception(Format(kTextBadAllowEntry, {entry}));
    int maxBits = rule.Network.V4 ? 32 : 128;
    if (bits > maxBits) throw Exception(Format(kTextBadAllowEntry, {entry}));
    // A bare address matches only itself, as /32 or /128.
    rule.PrefixBits = bits < 0 ? maxBits : bits;
    list.FRules.push_back(rule);
  }
  return list;
}

TAllowList TAllowList::Loopback() { return Parse("127.0.0.0/8;::1"); }

bool TAllowList::Allows(const TPeerAddress& Peer) const {
  for (const TRule& rule : FRules)
    if (rule.Network.V4 == Peer.V4 && SamePrefix(rule.Network, Peer, rule.PrefixBits)) return true;
  return false;
}

}  // namespace orvex
