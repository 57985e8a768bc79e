#pragma once
// FakeSyncPeer: an in-process sync server for the client tests. It speaks
// data blocks on a FakePeer connection, serves the sync server object by
// dispatch id from a table of catalogues held in memory, and records every
// request it gets as a line of text, so tests can check the exact sequence.
// An override can answer any request differently (an error reply, a broken
// block, silence) to show how the client copes.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "com/variant.h"
#include "support/fake_peer.h"

namespace orvex::test {

// A request as the peer received it: the tag and the decoded payload values.
struct PeerRequest {
  std::uint32_t Tag = 0;
  std::vector<Variant> Values;
  // For an invoke: the dispatch id and the arguments in call order (first
  // argument first).
  int DispID() const;
  std::vector<Variant> CallArgs() const;
};

// What the peer sends back.
struct PeerReply {
  enum TKind { kValues, kRaw, kSilent, kHangUp } Kind = kValues;
  std::uint32_t Tag = 0;
  std::vector<Variant> Values;
  std::string Bytes;
  bool CloseAfter = false;  // raw bytes, then the end of the stream

  static PeerReply Block(std::uint32_t Tag, std::vector<Variant> Values);
  // An error reply (0xDB01) with Text.
  static PeerReply Error(const std::string& Text);
  // An invoke reply with status DISP_E_EXCEPTION and Text as description.
  static PeerReply DispatchException(const std::string& Text, bool WantResult = true);
  static PeerReply Raw(std::string Bytes, bool CloseAfter = false);
  static PeerReply Silent();  // no answer; the connection stays open
  static PeerReply HangUp();  // close the connection instead of answering
};

// The little-endian bytes of a 32-bit value (for raw replies).
std::string Le32(std::uint32_t Value);

// Reads one block from the client and decodes its payload (an object
// reference becomes a proxy whose Index() is the client's object); false
// when the client closed the connection or nothing came in time.
bool ReadPeerBlock(PeerConnection& Connection, PeerRequest& Request, int TimeoutMs = 30000);
// Encodes Values (a VT_DISPATCH value as the peer's object 0) into a block
// with Tag and sends it; false when the client has gone.
bool WritePeerBlock(PeerConnection& Connection, std::uint32_t Tag, const std::vector<Variant>& Values);

class FakeSyncPeer {
 public:
  struct Catalogue {
    std::string Settings;                      // the settings text answered to id 1
    std::string List;                          // the list file answered to id 2 with ""
    std::map<std::string, std::string> Files;  // relative path ("\" form) -> content
  };
  // Answers request number N (from 0 over the connection) differently when
  // it returns a reply; nothing keeps the default answer.
  using TOverride = std::function<std::optional<PeerReply>(const PeerRequest&, int N)>;

  // Listens on a free loopback address, port 211 (see Address()).
  explicit FakeSyncPeer(std::map<std::string, Catalogue> Catalogues, TOverride Override = nullptr,
                        int Port = 211);

  bool Ok() const { return FPeer.Ok(); }
  const std::string& Address() const { return FPeer.Address(); }
  std::string SkipReason() const { return PeerSkipReason(FPeer); }
  // Every request so far, one line each: "create <class>", "invoke <id>
  // <arg>|<arg>", "free <index>", "ids <name>", "other <tag>", and "closed"
  // when the client closed its end.
  std::vector<std::string> Log();
  // Waits until the log holds a line equal to Line (at most TimeoutMs).
  bool WaitForLine(const std::string& Line, int TimeoutMs = 10000);
  int Accepted() const { return FPeer.Accepted(); }

  // A variant's text in the log (a byte array as "<N bytes>").
  static std::string Describe(const Variant& V);

 private:
  void Serve(PeerConnection& Connection);
  PeerReply Answer(const PeerRequest& Request);
  void Record(std::string Line);

  std::map<std::string, Catalogue> FCatalogues;
  TOverride FOverride;
  std::mutex FLock;
  std::vector<std::string> FLog;
  std::string FCurrent;  // the catalogue of the last id 1
  FakePeer FPeer;        // last: it starts serving at once
};

}  // namespace orvex::test
