#pragma once
// Streams: a position in a sequence of bytes that can be read, written and
// resized; a file stream and a memory stream; and the helpers that move
// bytes between streams and strings. Errors of a file stream are EOSError
// (a short read is no error: Read answers what there was). One stream
// belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace orvex {

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to Count bytes at the position; the number read.
  virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
  // Writes all Count bytes at the position.
  virtual void Write(const void* Buffer, std::size_t Count) = 0;
  virtual std::int64_t Position() = 0;
  virtual void SetPosition(std::int64_t Position) = 0;
  virtual std::int64_t Size() = 0;
  // Cuts or extends the stream; the position stays unless it was beyond.
  virtual void SetSize(std::int64_t Size) = 0;
};

// A stream over a file.
class TFileStream : public TStream {
 public:
  using TMode = TOpenMode;
  // Read: an existing file; Create: a new or emptied file; ReadWrite: an
  // existing or new file, kept. Throws EOSError when it cannot be opened.
  TFileStream(const std::string& FileName, TMode Mode);
  std::size_t Read(void* Buffer, std::size_t Count) override;
  void Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Position() override;
  void SetPosition(std::int64_t Position) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t Size) override;

 private:
  std::string FFileName;
  TFileHandle FHandle;
};

// A stream over bytes in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string Bytes) : FBytes(std::move(Bytes)) {}
  std::size_t Read(void* Buffer, std::size_t Count) override;
  void Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Position() override { return FPosition; }
  void SetPosition(std::int64_t Position) override { FPosition = Position < 0 ? 0 : Position; }
  std::int64_t Size() override { return static_cast<std::int64_t>(FBytes.size()); }
  void SetSize(std::int64_t Size) override;
  const std::string& Bytes() const { return FBytes; }

 private:
  std::string FBytes;
  std::int64_t FPosition = 0;
};

// Size minus position (0 when the position is beyond the end); the position
// is left unchanged.
std::int64_t StreamRemaining(TStream& Stream);
// MaxLen = 0: from the start of the stream to its end; MaxLen < 0: from the
// position to the end; MaxLen > 0: from the position, at most MaxLen bytes.
// The position ends after what was read.
void ReadStreamString(TStream& Stream, std::int64_t MaxLen, std::string& S);
// MaxLen <= 0: the stream's size becomes the number of bytes, the position
// 0, all bytes are written and the position is 0 again; MaxLen > 0: at most
// MaxLen bytes are written at the position. Nothing happens for no bytes.
// (A byte-array value's bytes are written through this.)
void WriteBytesToStream(TStream& Stream, std::span<const std::uint8_t> Bytes, std::int64_t MaxLen);

}  // namespace orvex
