#pragma once
// ISendDataBlock: where the interpreter hands finished blocks. The connection
// component implements it; tests wire two interpreters with an in-memory one.

#include <memory>

#include "com/guid.h"
#include "com/unknown.h"
#include "net/data_block.h"

namespace orvex {

extern const TGUID IID_ISendDataBlock;  // {87AD1043-470E-11D1-88D5-00A0248E5091}

class ISendDataBlock : public virtual IUnknown {
 public:
  // Sends Data. With WaitForResult, returns the reply block (an error reply
  // included: the caller interprets it); a sender that has no open
  // transport returns nullptr. Without, returns nullptr or a block that
  // happened to arrive. Transport failures propagate.
  virtual IDataBlockPtr Deliver(const IDataBlockPtr& Data, bool WaitForResult) = 0;
};

// A component that owns the interpreter and implements ISendDataBlock hands
// it a non-owning reference (std::shared_ptr with a no-op deleter), so the
// two do not keep each other alive.
using ISendDataBlockPtr = std::shared_ptr<ISendDataBlock>;

}  // namespace orvex
