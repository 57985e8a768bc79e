#pragma once
// Test wiring of two interpreters in one process. Each side's sender is a
// TMemoryLink: a request goes through its raw bytes (as on the wire) into the
// peer interpreter's Interpret; a reply the peer sends back lands in the
// requesting link's inbox and is returned from Deliver.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/data_block.h"
#include "net/interpreter.h"
#include "net/send_data_block.h"

namespace orvex::test {

class TMemoryLink : public ISendDataBlock {
 public:
  TDataBlockInterpreter* Peer = nullptr;        // serves what this side sends
  TMemoryLink* PeerLink = nullptr;              // the peer's own link
  std::vector<std::vector<std::uint8_t>> Sent;  // every block sent, raw

  IDataBlockPtr Deliver(const IDataBlockPtr& Data, bool WaitForResult) override {
    std::uint8_t* raw = Data->RawBuffer();
    Sent.emplace_back(raw, raw + Data->HeaderSize() + Data->PayloadSize());
    auto copy = std::make_shared<TDataBlock>();
    copy->LoadFrom(Sent.back().data(), static_cast<int>(Sent.back().size()), true);
    if (IsReplyTag(copy->Tag())) {
      if (PeerLink) PeerLink->FInbox = copy;
      return nullptr;
    }
    FInbox.reset();
    if (Peer) Peer->Interpret(copy);
    IDataBlockPtr reply = std::move(FInbox);
    return WaitForResult ? reply : nullptr;
  }

  // Tags of the blocks sent, in order.
  std::vector<std::uint32_t> SentTags() const {
    std::vector<std::uint32_t> tags;
    for (const auto& b : Sent) tags.push_back(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
    return tags;
  }

 private:
  IDataBlockPtr FInbox;
};

// A client interpreter and a serving one, wired both ways.
struct TWiredPair {
  std::shared_ptr<TMemoryLink> ClientLink = std::make_shared<TMemoryLink>();
  std::shared_ptr<TMemoryLink> ServerLink = std::make_shared<TMemoryLink>();
  std::unique_ptr<TDataBlockInterpreter> Client;
  std::unique_ptr<TDataBlockInterpreter> Server;

  explicit TWiredPair(std::string ServerRegValueName = "Sockets") {
    Client = std::make_unique<TDataBlockInterpreter>(ClientLink, "Sockets");
    Server = std::make_unique<TDataBlockInterpreter>(ServerLink, std::move(ServerRegValueName));
    ClientLink->Peer = Server.get();
    ClientLink->PeerLink = ServerLink.get();
    ServerLink->Peer = Client.get();
    ServerLink->PeerLink = ClientLink.get();
  }
};

// Bytes as "0A 0B ..." for readable comparisons.
inline std::string Hex(const std::uint8_t* Bytes, std::size_t Count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < Count; ++i) {
    if (i) out += ' ';
    out += digits[Bytes[i] >> 4];
    out += digits[Bytes[i] & 15];
  }
  return out;
}

inline std::string Hex(const std::vector<std::uint8_t>& Bytes) { return Hex(Bytes.data(), Bytes.size()); }

// Payload bytes of a block as hex.
inline std::string PayloadHex(IDataBlock& Data) {
  return Hex(Data.RawBuffer() + Data.HeaderSize(), static_cast<std::size_t>(Data.PayloadSize()));
}

// Bytes from "0A 0B ..." (blanks and commas ignored).
inline std::vector<std::uint8_t> Unhex(const std::string& Text) {
  std::vector<std::uint8_t> out;
  int nibble = -1;
  for (char c : Text) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

}  // namespace orvex::test
