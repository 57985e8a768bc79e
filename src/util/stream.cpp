/*
 * Implements file and memory streams, and helpers that work on either through TStream. The file
 * stream passes each operation to the platform handle and raises an OS error naming the file when
 * one fails. The memory stream keeps its bytes in a string with a separate position that may lie
 * beyond the end. The helpers rely on the current position unless their length argument tells them
 * to start from 0.
 */
#include "util/stream.h"

#include <cstring>

namespace orvex {

TFileStream::TFileStream(const std::string& FileName, TMode Mode)
    : FFileName(FileName), FHandle(OpenFile(FileName, Mode)) {
  if (!FHandle.Valid()) RaiseLastOSError(FileName);
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count) {
  std::size_t done = 0;
  // A single read may return fewer bytes than asked for, so reading goes on until Count is reached
  // or 0 signals the end of the file.
  while (done < Count) {
    std::int64_t n = ReadFromHandle(FHandle, static_cast<char*>(Buffer) + done, Count - done);
    if (n < 0) RaiseLastOSError(FFileName);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void TFileStream::Write(const void* Buffer, std::size_t Count) {
  if (!WriteAll(FHandle.Get(), Buffer, Count)) RaiseLastOSError(FFileName);
}

std::int64_t TFileStream::Position() {
  std::int64_t position = SeekHandle(FHandle, 0, TSeekOrigin::Current);
  if (position < 0) RaiseLastOSError(FFileName);
  return position;
}

void TFileStream::SetPosition(std::int64_t Position) {
  if (SeekHandle(FHandle, Position, TSeekOrigin::Begin) < 0) RaiseLastOSError(FFileName);
}

std::int64_t TFileStream::Size() {
  std::int64_t size = HandleSize(FHandle);
  if (size < 0) RaiseLastOSError(FFileName);
  return size;
}

void TFileStream::SetSize(std::int64_t Size) {
  if (!TruncateFile(FHandle, Size)) RaiseLastOSError(FFileName);
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count) {
  // Without this check, a position beyond the end would make the difference below negative and
  // turn into a huge unsigned count.
  if (FPosition >= Size()) return 0;
  std::size_t n = std::min(Count, static_cast<std::size_t>(Size() - FPosition));
  std::memcpy(Buffer, FBytes.data() + FPosition, n);
  FPosition += static_cast<std::int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* Buffer, std::size_t Count) {
  std::size_t end = static_cast<std::size_t>(FPosition) + Count;
  // Writing beyond the end fills the gap with zero bytes: with 3 bytes held and position 5,
  // writing 2 gives size 7, and bytes 3 and 4 are zero.
  if (end > FBytes.size()) FBytes.resize(end);
  std::memcpy(FBytes.data() + FPosition, Buffer, Count);
  FPosition = static_cast<std::int64_t>(end);
}

void TMemoryStream::SetSize(std::int64_t Size) {
  FBytes.resize(Size < 0 ? 0 : static_cast<std::size_t>(Size));
}

std::int64_t StreamRemaining(TStream& Stream) {
  std::int64_t rest = Stream.Size() - Stream.Position();
  return rest > 0 ? rest : 0;
}

void ReadStreamString(TStream& Stream, std::int64_t MaxLen, std::string& S) {
  // Rewinding has to come before the remaining size is taken. With 10 bytes and position 4, MaxLen
  // 0 reads 10, -1 reads 6 and 3 reads 3.
  if (MaxLen == 0) Stream.SetPosition(0);
  std::int64_t count = StreamRemaining(Stream);
  if (MaxLen > 0 && MaxLen < count) count = MaxLen;
  S.resize(static_cast<std::size_t>(count));
  // The second resize drops the unused tail when Read returns less than was asked for.
  S.resize(count > 0 ? Stream.Read(S.data(), S.size()) : 0);
}

void WriteBytesToStream(TStream& Stream, std::span<const std::uint8_t> Bytes, std::int64_t MaxLen) {
  if (Bytes.empty()) return;
  if (MaxLen <= 0) {
    // Setting the size first removes the tail of longer old content, which would otherwise remain
    // after the new bytes.
    Stream.SetSize(static_cast<std::int64_t>(Bytes.size()));
    Stream.SetPosition(0);
    Stream.Write(Bytes.data(), Bytes.size());
    Stream.SetPosition(0);
    return;
  }
  std::size_t count = std::min(Bytes.size(), static_cast<std::size_t>(MaxLen));
  Stream.Write(Bytes.data(), count);
}

}  // namespace orvex
