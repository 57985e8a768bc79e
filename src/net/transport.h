#pragma once
// ITransport: what moves whole data blocks between this end and the peer;
// IDataIntercept: the optional packet intercept that may rewrite every block
// on its way out and in.
//
// A transport is used by one thread at a time: the caller's thread in the
// connection's direct mode, the transport thread in thread mode.

#include <cstdint>
#include <memory>

#include "com/guid.h"
#include "com/unknown.h"
#include "net/data_block.h"

namespace orvex {

extern const TGUID IID_ITransport;      // {CA6564C1-4683-11D1-88D4-00A0248E5091}
extern const TGUID IID_IDataIntercept;  // {B249776B-E429-11D1-AAA4-00C04FA35CFA}

class ITransport : public virtual IUnknown {
 public:
  // Thread mode: marks the transport as waited for by a transport thread and
  // returns the descriptor that becomes readable when data (or the end of
  // the stream) arrives; -1 when the transport is not open.
  virtual int EventHandle() = 0;
  // A connection exists.
  virtual bool IsOpen() = 0;
  // Connects (true) or disconnects (false); nothing when already so.
  // Throws ESocketConnectionError when the connection cannot be made.
  virtual void SetOpen(bool Value) = 0;
  // Reads one block. WaitForInput: waits for the first bytes at most the
  // read time-out and fails with the time-out text after it; otherwise
  // returns nullptr when nothing is readable now. nullptr also when closed.
  // Context is the result of the SendBlock before it (unused here).
  virtual IDataBlockPtr ReceiveBlock(bool WaitForInput, std::intptr_t Context) = 0;
  // Writes Data in one write; returns the byte count written (0 when closed).
  virtual std::intptr_t SendBlock(const IDataBlockPtr& Data) = 0;
  // Whether one thread may send while another receives (pipelined mode).
  virtual bool Duplex() { return false; }
};

using ITransportPtr = std::shared_ptr<ITransport>;

// The packet intercept. It is made by class id through the class registry;
// it may change a block's tag and payload through IDataBlock.
class IDataIntercept : public virtual IUnknown {
 public:
  virtual void ProcessIncoming(const IDataBlockPtr& Data) = 0;
  virtual void ProcessOutgoing(const IDataBlockPtr& Data) = 0;
};

using IDataInterceptPtr = std::shared_ptr<IDataIntercept>;

}  // namespace orvex
