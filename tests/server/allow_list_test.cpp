/*
 * Checks which peers a text list of addresses and networks admits. Rows pair a list with one peer
 * and the expected answer: the list is parsed, the peer goes through Addr, and Allows decides.
 * Entries may be split by semicolons, commas or spaces.
 */
#include "server/allow_list.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"

namespace orvex {
namespace {

TPeerAddress Addr(const char* Text) {
  TPeerAddress a;
  // EXPECT_TRUE does not stop the helper, so a mistyped address is reported with its text and the
  // test goes on.
  EXPECT_TRUE(TPeerAddress::Parse(Text, a)) << Text;
  return a;
}

TEST(TAllowList, MatchesAddressesAndNetworks) {
  struct Row {
    const char* List;
    const char* Peer;
    bool Allowed;
  } rows[] = {
      {"127.0.0.0/8;::1", "127.0.0.1", true},
      {"127.0.0.0/8;::1", "127.255.1.2", true},
      {"127.0.0.0/8;::1", "::1", true},
      {"127.0.0.0/8;::1", "10.0.0.1", false},
      {"127.0.0.0/8", "::ffff:127.0.0.5", true},  // mapped IPv4 is IPv4
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"192.168.0.0/23", "192.168.1.200", true},
      {"192.168.0.0/23", "192.168.2.1", false},
      {"10.0.0.0/8, fd00::/8 172.16.0.0/12", "172.31.255.255", true},
      {"10.0.0.0/8, fd00::/8 172.16.0.0/12", "fd12::1", true},
      {"10.0.0.0/8, fd00::/8 172.16.0.0/12", "fe80::1", false},
      {"any", "8.8.8.8", true},
      {"any", "2001:db8::1", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // an IPv4 rule never admits IPv6
      {"", "127.0.0.1", false},
  };
  for (const Row& row : rows) {
    TAllowList list = TAllowList::Parse(row.List);
    EXPECT_EQ(list.Allows(Addr(row.Peer)), row.Allowed) << row.List << " / " << row.Peer;
  }
}

TEST(TAllowList, RejectsMalformedEntries) {
  for (const char* bad : {"10.0.0.0/33", "::1/129", "localhost", "10.0.0/8", "1.2.3.4/", "1.2.3.4/x"}) {
    EXPECT_THROW(TAllowList::Parse(bad), Exception) << bad;
  }
}

TEST(TAllowList, LoopbackIsTheDefault) {
  TAllowList list = TAllowList::Loopback();
  EXPECT_TRUE(list.Allows(Addr("127.0.0.1")));
  EXPECT_TRUE(list.Allows(Addr("::1")));
  EXPECT_FALSE(list.Allows(Addr("192.168.1.1")));
}

}  // namespace
}  // namespace orvex
