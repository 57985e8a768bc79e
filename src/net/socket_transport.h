#pragma once
// TSocketTransport: data blocks over one TCP connection. A block goes out in
// one write; a block comes in as its 8-byte header, then its payload read
// straight into the block's buffer. Every read waits at most the read
// time-out (1200 seconds) for bytes: a peer that never answers, or stalls in
// the middle of a block, ends the call with the time-out text instead of
// hanging the program.
//
// One thread at a time (see transport.h). Failures are
// ESocketConnectionError, except a block with an unaccepted tag, which is a
// plain Exception (invalid data packet). A failed receive leaves the
// transport open: its owner decides whether to close it.

#include <cstdint>
#include <string>

#include "base/exceptions.h"
#include "net/data_block_format.h"
#include "net/net_texts.h"
#include "net/transport.h"
#include "platform/socket.h"

namespace orvex {

// The read time-out of every transport the program makes, in seconds.
inline constexpr int kReadTimeoutSeconds = 1200;

// Thread mode's socket events need nothing loaded here: both are kept for
// the callers that ask.
inline bool LoadWinSock2() { return true; }
inline void UnloadWinSock2() {}

class TSocketTransport : public ITransport {
 public:
  TSocketTransport();
  // Releases the intercept, then closes. Never throws.
  ~TSocketTransport() override;
  TSocketTransport(const TSocketTransport&) = delete;
  TSocketTransport& operator=(const TSocketTransport&) = delete;

  // Where to connect: the address when not empty, otherwise the host name.
  void SetAddress(std::string Value) { FAddress = std::move(Value); }
  void SetHost(std::string Value) { FHost = std::move(Value); }
  void SetPort(int Value) { FPort = Value; }
  // Class id text of the packet intercept; empty for none.
  void SetInterceptClassId(std::string Value) { FInterceptClassId = std::move(Value); }
  // With a context every opening speaks TLS, the server's certificate
  // checked against the host name (or address) connected to; empty: plain.
  void SetTls(TTlsContextPtr Value) { FTls = std::move(Value); }
  const TTlsContextPtr& Tls() const { return FTls; }
  const std::string& Address() const { return FAddress; }
  const std::string& Host() const { return FHost; }
  int Port() const { return FPort; }
  int ReadTimeout() const { return FReadTimeout; }

  int EventHandle() override;
  bool IsOpen() override;
  // Opening without address and host fails with kTextNoAddress; name
  // resolution, connect and TLS handshake failures propagate
  // (ESocketConnectionError); the handshake waits at most the read time-out.
  void SetOpen(bool Value) override;
  IDataBlockPtr ReceiveBlock(bool WaitForInput, std::intptr_t Context) override;
  // A plain socket: yes; a TLS session keeps one state for both directions.
  bool Duplex() override { return !FClient.IsTls(); }
  std::intptr_t SendBlock(const IDataBlockPtr& Data) override;

  // True when the connection is of no further use while no answer is due
  // (see TClientSocket::Stale).
  bool Stale() const { return FClient.Stale(); }

  // Makes the intercept on first use; a class id that names nothing leaves
  // the transport without intercept for good. True when one is held.
  bool EnsureIntercept();

 protected:
  // For tests only: a transport whose reads wait ReadTimeoutSeconds.
  explicit TSocketTransport(int ReadTimeoutSeconds);

  virtual void InterceptIncoming(const IDataBlockPtr& Data);
  virtual void InterceptOutgoing(const IDataBlockPtr& Data);
  // A send or receive failure; true swallows it (the base returns false).
  virtual bool HandleIoError(const Exception& E);

 private:
  IDataBlockPtr ReadBlock(bool WaitForInput);
  // Reads exactly Count bytes at Data, each receive waiting at most the
  // read time-out; ZeroReads counts receives that returned nothing.
  // Fills Count bytes, each wait at most the read time-out; the end of the
  // stream is ESocketConnectionError.
  void ReadExact(std::uint8_t* Data, std::size_t Count);
  int TimeoutSeconds() const;
  // Waits until a receive would not block; the time-out text after TimeoutMs.
  void WaitForBytes(int TimeoutMs);

  bool FEvent = false;
  std::string FAddress;
  std::string FHost;
  int FPort = 0;
  TClientSocket FClient;
  std::string FInterceptClassId;
  TTlsContextPtr FTls;
  IDataInterceptPtr FIntercept;
  int FReadTimeout;
  bool FInterceptTried = false;
};

}  // namespace orvex
