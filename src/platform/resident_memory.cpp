#include "platform/resident_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <new>

namespace orvex {

void KeepFreedMemory() {
  // 32 MiB is the largest threshold the allocator takes; above any heap's
  // size, the trim threshold means no heap is ever trimmed.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

TResidentBuffer::TResidentBuffer(std::size_t Size) : FData(nullptr), FSize(Size) {
  // An empty mapping is refused by the system; one page stands for it.
  void* data = mmap(nullptr, Size > 0 ? Size : 1, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  FData = static_cast<char*>(data);
}

TResidentBuffer::~TResidentBuffer() { munmap(FData, FSize > 0 ? FSize : 1); }

}  // namespace orvex
