#pragma once
// Reading one data block from a byte stream: the header's checks and a
// payload buffer that grows only as the bytes arrive. The client's socket
// transport and the server's connections share it, each with its own way of
// waiting for bytes and its own length limit.
//
// Threads: no state of its own; ReadExactly runs on the calling thread.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/exceptions.h"
#include "net/data_block.h"

namespace orvex {

// A header that breaks the format: a tag without CallMarker's bits, or a
// length outside the reader's limit. The text is an invalid-packet text
// naming the field; TagFault() tells which of the two it was.
class EInvalidBlock : public Exception {
 public:
  EInvalidBlock(std::string Message, bool TagFault) : Exception(std::move(Message)), FTagFault(TagFault) {}
  bool TagFault() const noexcept { return FTagFault; }

 private:
  bool FTagFault;
};

// Fills exactly Count bytes at Data or throws: the caller's waits, time-outs
// and end-of-stream rule.
using TReadExactly = std::function<void(std::uint8_t* Data, std::size_t Count)>;

// Reads one block with ReadExactly: the tag (checked before the length is
// read), the length (0..MaxLength, MaxLength at most kMaxPayloadLength), then
// the payload. The first HaveCount bytes of the header may have been read
// already into Have. Throws EInvalidBlock for a bad header and whatever
// ReadExactly throws. A payload of up to Expected bytes gets its whole
// buffer at once (a reply of a size the reader asked for); a longer one grows
// with what arrives, so an announced length alone never takes memory.
IDataBlockPtr ReadDataBlock(const TReadExactly& ReadExactly, std::int32_t MaxLength,
                            const std::uint8_t* Have = nullptr, std::size_t HaveCount = 0,
                            std::int32_t Expected = 0);

}  // namespace orvex
