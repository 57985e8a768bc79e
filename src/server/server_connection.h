#pragma once
// TServerConnection: one client of the sync server, served on its own
// thread. It reads request blocks from the socket, hands each to its own
// interpreter (with its own object table) and writes the replies back, so a
// slow or stuck client only ever holds up itself.
//
// A connection ends when the client closes it, when it stays idle for the
// configured time, when its first complete request does not arrive within
// the handshake time, when the server evicts it to make room (only before
// that first request), when the server stops (between requests), or at the
// first block that breaks the format (after an error reply naming it).
// Memory for a block is reserved only as its bytes arrive, a request may
// not pass kMaxRequestLength, and a client holds at most
// kMaxObjectsPerClient objects, so no client can take much memory.
//
// Threads: Run() on the connection's thread; Abort() from any thread.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "net/send_data_block.h"
#include "platform/server_socket.h"
#include "server/sync_server.h"

namespace orvex {

// The largest request a client may send: a settings text or a name, never
// file contents (the server takes none), so far below the format's 2 GiB.
inline constexpr std::int32_t kMaxRequestLength = 16 << 20;
// Objects one client may hold at once (a sync needs one).
inline constexpr int kMaxObjectsPerClient = 64;

class TServerConnection : public ISendDataBlock {
 public:
  // IdleMs bounds the wait for a request and every stall within one;
  // HandshakeMs bounds the time from now until the first request is complete.
  TServerConnection(TServerSocket Socket, std::shared_ptr<TServerContext> Context, int IdleMs,
                    int HandshakeMs);
  ~TServerConnection() override;

  // Serves until the connection ends; never throws.
  void Run();
  // Ends the connection at once (waits and transfers fail). Any thread.
  void Abort();
  // Sends an error reply with Text and closes, for a client the server
  // cannot take; waits at most a moment for the client's first request so
  // that the reply is not lost to a reset.
  void Refuse(const std::string& Text);

  const std::string& PeerText() const { return FPeer; }
  // True while a request is being read or served (not between requests).
  bool Busy() const { return FBusy; }
  // Ends the connection when no complete request has arrived yet, to make
  // room for another; false (nothing done) once it is working. Any thread.
  bool Evict();

  // ISendDataBlock: writes the block; a reply is never awaited (the server
  // makes no calls of its own that need one).
  IDataBlockPtr Deliver(const IDataBlockPtr& Data, bool WaitForResult) override;

 private:
  enum class TReadOutcome { roBlock, roClosed, roIdle, roHandshake, roStopped };
  // The TLS handshake of a TLS-only server; false (the connection closed,
  // the reason logged, a plain client told so) when the client cannot go on.
  bool StartTls();
  // Refuse's reply, on the connection as it stands.
  void SendRefusal(std::string_view Text);
  TReadOutcome ReadBlock(IDataBlockPtr& Block);
  // How long the next wait for bytes may last: the idle time, or less when
  // the handshake time runs out sooner.
  int WaitLimitMs() const;
  void ReadExactly(void* Data, std::size_t Count);
  void SendError(const std::string& Text);

  TServerSocket FSocket;
  std::shared_ptr<TServerContext> FContext;
  int FIdleMs;
  int FHandshakeMs;
  std::chrono::steady_clock::time_point FHandshakeDeadline;
  std::string FPeer;
  std::atomic<bool> FBusy{false};
  // Silent until the first complete request; then working, unless evicted
  // before. One atomic step decides between the two, so a working client is
  // never evicted.
  enum TStage { stSilent, stWorking, stEvicted };
  std::atomic<int> FStage{stSilent};
};

}  // namespace orvex
