/*
 * Converts peer addresses between text, socket structures and one compact form. Parse and Of both
 * reduce an IPv4-mapped IPv6 address to its four IPv4 bytes, so an address read from text and the
 * same one taken from a connection end up with equal V4 and Bytes.
 */
#include "platform/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace orvex {

std::string TPeerAddress::Text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(V4 ? AF_INET : AF_INET6, Bytes.data(), buffer, sizeof buffer);
  return buffer;
}

bool TPeerAddress::Parse(std::string_view Text, TPeerAddress& Address) {
  std::string text(Text);
  // Filled apart from Address, which stays untouched when parsing fails.
  TPeerAddress result;
  if (inet_pton(AF_INET, text.c_str(), result.Bytes.data()) == 1) {
    result.V4 = true;
  } else if (inet_pton(AF_INET6, text.c_str(), result.Bytes.data()) == 1) {
    result.V4 = false;
    in6_addr a6;
    std::memcpy(&a6, result.Bytes.data(), 16);
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {
      std::memmove(result.Bytes.data(), result.Bytes.data() + 12, 4);
      std::memset(result.Bytes.data() + 4, 0, 12);
      result.V4 = true;
    }
  } else {
    return false;
  }
  Address = result;
  return true;
}

TPeerAddress TPeerAddress::Of(const sockaddr_storage& Storage) {
  // A family other than the two below leaves this default, which reads as 0.0.0.0.
  TPeerAddress peer;
  if (Storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(Storage);
    std::memcpy(peer.Bytes.data(), &in.sin_addr, 4);
    peer.V4 = true;
  } else if (Storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(Storage);
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      std::memcpy(peer.Bytes.data(), reinterpret_cast<const std::uint8_t*>(&in6.sin6_addr) + 12, 4);
      peer.V4 = true;
    } else {
      std::memcpy(peer.Bytes.data(), &in6.sin6_addr, 16);
      peer.V4 = false;
    }
  }
  return peer;
}

}  // namespace orvex
