#pragma once
// Memory whose pages stay present: a buffer whose pages are there from the
// start (TResidentBuffer), and an allocator that keeps what is freed
// (KeepFreedMemory). The first touch of a page of fresh memory is a page
// fault, and a fault waits for the process's memory-map lock whenever
// another thread holds it to map or unmap (every thread start, every heap a
// new thread's allocator makes): a digest thread reading into a fresh
// buffer while a pool starts its threads sleeps a few milliseconds in those
// faults. A buffer made present in one call takes that lock once.
//
// Threads: a buffer belongs to the thread that uses it.

#include <cstddef>

namespace orvex {

// Makes the allocator keep the memory a program frees, for its next
// allocations, instead of handing it back to the system: blocks of up to
// 32 MiB come from its heaps, not from mappings of their own, and no heap
// is trimmed. A server that builds a reply of up to a MiB for every batch
// would otherwise take fresh pages for each (a fault and a zeroed page per
// 4 KiB, a quarter of its CPU under load) and give them back when the reply
// is sent. What it keeps is at most what it once used at the same time.
// Process-wide; call it before any thread starts.
void KeepFreedMemory();

class TResidentBuffer {
 public:
  // Size bytes, zeroed; throws std::bad_alloc when the system has none.
  explicit TResidentBuffer(std::size_t Size);
  ~TResidentBuffer();
  TResidentBuffer(const TResidentBuffer&) = delete;
  TResidentBuffer& operator=(const TResidentBuffer&) = delete;

  char* Data() const { return FData; }
  std::size_t Size() const { return FSize; }

 private:
  char* FData;
  std::size_t FSize;
};

}  // namespace orvex
