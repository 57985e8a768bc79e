#pragma once
// IDataBlock / TDataBlock: one data block in memory, header and payload in
// one growable buffer. Requests and replies are built by appending encoded
// values and read back by taking them in order. The operation order of
// IDataBlock is the slot order of the wire protocol's block interface; keep it.
//
// A block is used by one thread at a time; blocks cross threads only whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/guid.h"
#include "com/unknown.h"
#include "net/data_block_format.h"
#include "util/stream.h"

namespace orvex {

// The identity of TDataBlock's interface.
extern const TGUID IID_IDataBlock;  // {CA6564C2-4683-11D1-88D4-00A0248E5091}

class TBlockStream;

class IDataBlock : public virtual IUnknown {
 public:
  // Always 8.
  virtual int HeaderSize() = 0;
  // Writes the payload length into header bytes 4-7 and returns the address
  // of byte 0; HeaderSize () + PayloadSize () bytes are valid there.
  virtual std::uint8_t* RawBuffer() = 0;
  virtual int PayloadSize() = 0;
  // Buffer size := N + 8 (grows zero-filled or truncates; the read and write
  // positions stay). Throws Exception (invalid data packet) for N < 0 or
  // N > kMaxPayloadLength.
  virtual void SetPayloadSize(int N) = 0;
  // Writes the length like RawBuffer, sets the stream position to 0 and
  // returns the block's buffer as a stream (valid while the block lives).
  virtual TBlockStream& AsStream() = 0;
  virtual std::uint32_t Tag() = 0;
  virtual void SetTag(std::uint32_t Value) = 0;
  // Payload emptied, both positions at 8; the header bytes keep their content.
  virtual void Reset() = 0;
  // Writes Count bytes at the write position, growing the buffer; returns
  // Count. Throws Exception when the payload would pass kMaxPayloadLength.
  virtual int Append(const void* Bytes, int Count) = 0;
  // Reads up to Count bytes at the read position (fewer at the end of the
  // buffer); returns the number read.
  virtual int Take(void* Bytes, int Count) = 0;
  // Marks the buffer as handed on (kept for the interface; the buffer is
  // always freed with the block here).
  virtual void DetachBuffer() = 0;
  // Builds the block from Total raw header+payload bytes (see the .cpp);
  // returns the length field found. Throws Exception (invalid data packet)
  // for a short buffer, an unaccepted tag or, with Check, a length field that
  // is not Total - 8.
  virtual int LoadFrom(const void* Bytes, int Total, bool Check) = 0;
};

using IDataBlockPtr = std::shared_ptr<IDataBlock>;

// The stream over a block's whole buffer, header included (what AsStream
// returns). Writing grows the buffer; it never shrinks below the header, nor
// grows past the largest block (Exception, invalid data packet).
class TBlockStream : public TStream {
 public:
  explicit TBlockStream(std::vector<std::uint8_t>& Buffer) : FBuffer(Buffer) {}
  std::int64_t Size() override { return static_cast<std::int64_t>(FBuffer.size()); }
  std::int64_t Position() override { return FPosition; }
  // Position := P, clamped to 0 .. Size ().
  void SetPosition(std::int64_t P) override;
  std::size_t Read(void* Bytes, std::size_t Count) override;
  void Write(const void* Bytes, std::size_t Count) override;
  void SetSize(std::int64_t NewSize) override;

 private:
  std::vector<std::uint8_t>& FBuffer;
  std::int64_t FPosition = 0;
};

class TDataBlock : public IDataBlock {
 public:
  // An empty block: 8 header bytes (zero), positions at 8.
  TDataBlock();
  TDataBlock(const TDataBlock&) = delete;
  TDataBlock& operator=(const TDataBlock&) = delete;

  int HeaderSize() override;
  std::uint8_t* RawBuffer() override;
  int PayloadSize() override;
  void SetPayloadSize(int N) override;
  TBlockStream& AsStream() override;
  std::uint32_t Tag() override;
  void SetTag(std::uint32_t Value) override;
  void Reset() override;
  int Append(const void* Bytes, int Count) override;
  int Take(void* Bytes, int Count) override;
  void DetachBuffer() override;
  int LoadFrom(const void* Bytes, int Total, bool Check) override;

  // Payload bytes not yet taken (for the decoder's checks).
  std::size_t Remaining() const { return FData.size() > FReadAt ? FData.size() - FReadAt : 0; }
  // The payload in place (for readers that want to avoid a copy).
  const std::uint8_t* PayloadData() const { return FData.data() + kBlockHeaderSize; }

  // Hands the Count bytes from the read position to the end of the buffer
  // over as a vector of their own and returns true; Count must be exactly
  // Remaining (). The bytes are not copied when they are the bulk of the
  // block: the buffer itself moves into Bytes (shifted to its front) and the
  // block keeps a copy of its header and of the payload already taken, so
  // its payload then ends at the read position. Returns false, touching
  // nothing, when the bytes are too few to be worth it (the caller reads
  // them the ordinary way). Pointers into the buffer (RawBuffer, AsStream)
  // taken before are invalid afterwards.
  bool TakeTail(std::vector<std::uint8_t>& Bytes, std::size_t Count);

 private:
  void StampLength();

  std::vector<std::uint8_t> FData;
  std::size_t FReadAt = kBlockHeaderSize;
  std::size_t FWriteAt = kBlockHeaderSize;
  bool FDetached = false;
  TBlockStream FStream{FData};
};

// Payload bytes of Data not yet taken: exact for a TDataBlock, the whole
// payload size (an upper bound) for any other implementation.
std::size_t BytesLeft(IDataBlock& Data);

// A new empty block behind its interface.
IDataBlockPtr NewDataBlock();

// The text of the invalid-data-packet error, optionally with a detail
// ("Неверный пакет данных: <Detail>").
std::string InvalidPacketText(std::string_view Detail = {});

}  // namespace orvex
