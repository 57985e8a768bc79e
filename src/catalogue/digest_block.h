#pragma once
// The reads of every digest: files are read through one buffer of
// kDigestBlockSize bytes per file, taken for the call and released at its
// end.

#include <atomic>
#include <cstddef>

#include "platform/directory_enum.h"
#include "platform/resident_memory.h"

namespace orvex {

// One stream digests as fast with 32 KiB blocks as with 2 MiB; with every
// core digesting, 256 KiB does a little better than 1 MiB, as the buffer
// stays in the core's own cache.
inline constexpr std::size_t kDigestBlockSize = 256 << 10;

// The block buffer of a thread that digests file after file. Its pages are
// present before the first read: faulted in during the reads, they would wait
// for the memory-map lock while the pool's other threads start.
class TDigestBuffer : public TResidentBuffer {
 public:
  TDigestBuffer() : TResidentBuffer(kDigestBlockSize) {}
};

// Reads the open descriptor Handle from its position to the end through
// Buffer (kDigestBlockSize bytes) and hands each block to Take(data, count).
// False when a read failed (a digest of a part of a file would stand for
// all of it) or Stop, polled between blocks, holds. A file longer than one
// block is announced as read sequentially, so the system reads ahead more.
template <typename TTake>
bool ReadDigestBlocks(int Handle, char* Buffer, const std::atomic<bool>* Stop, TTake&& Take) {
  for (bool first = true;; first = false) {
    if (Stop && Stop->load(std::memory_order_relaxed)) return false;
    const std::ptrdiff_t n = ReadTreeFile(Handle, Buffer, kDigestBlockSize);
    if (n < 0) return false;
    if (n > 0) Take(Buffer, static_cast<std::size_t>(n));
    if (n != static_cast<std::ptrdiff_t>(kDigestBlockSize)) return true;
    if (first) AdviseSequentialRead(Handle);
  }
}

}  // namespace orvex
