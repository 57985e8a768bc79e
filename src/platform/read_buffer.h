#pragma once
// TReadBuffer: what a stream's last read brought beyond what its caller
// asked for. A block is read as its header and then its payload; served from
// one larger read, a small request costs one system call instead of two or
// three, and requests a client sent at once cost one together. A read at
// least as large as the buffer bypasses it (Direct), so large payloads are
// never copied twice.
//
// Threads: used by the one thread that reads its stream.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace orvex {

class TReadBuffer {
 public:
  // One TLS record's worth.
  static constexpr std::size_t kSize = std::size_t{16} * 1024;

  bool Empty() const { return FBegin == FEnd; }
  // A read of Count bytes that should go straight into the caller's memory.
  static bool Direct(std::size_t Count) { return Count >= kSize; }
  // Copies at most Count held bytes to Data; returns how many.
  std::size_t Take(void* Data, std::size_t Count) {
    std::size_t n = std::min(Count, FEnd - FBegin);
    std::memcpy(Data, FBytes.data() + FBegin, n);
    FBegin += n;
    return n;
  }
  // The space of kSize bytes for the next read, the buffer being empty; the
  // read then tells how much it brought with Filled.
  unsigned char* Space() {
    if (FBytes.empty()) FBytes.resize(kSize);
    FBegin = FEnd = 0;
    return FBytes.data();
  }
  void Filled(std::size_t Count) { FEnd = Count; }
  // Drops what is held (the stream it came from is closed).
  void Clear() { FBegin = FEnd = 0; }

 private:
  std::vector<unsigned char> FBytes;  // allocated at the first read
  std::size_t FBegin = 0, FEnd = 0;   // the bytes not taken yet
};

}  // namespace orvex
