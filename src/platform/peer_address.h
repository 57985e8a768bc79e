#pragma once
// The address of a peer of the server, as the allow list and the log see it.
//
// A plain value; safe from any thread.

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

// An IPv4 or IPv6 address of a peer. IPv4 addresses that arrive mapped into
// IPv6 (a dual-stack socket) are held as plain IPv4, so one allow rule covers
// both forms.
struct TPeerAddress {
  bool V4 = true;
  std::array<std::uint8_t, 16> Bytes{};  // the first 4 bytes for IPv4
  // Numeric text ("127.0.0.1", "::1").
  std::string Text() const;
  // Parses a numeric IPv4 or IPv6 address (an IPv4-mapped IPv6 address
  // becomes IPv4); false for anything else.
  static bool Parse(std::string_view Text, TPeerAddress& Address);
  // The address of a socket address of either family.
  static TPeerAddress Of(const sockaddr_storage& Storage);
};

}  // namespace orvex
