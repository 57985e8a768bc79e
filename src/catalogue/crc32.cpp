/*
 * Computes a file's CRC-32 block by block, carrying the raw register from one read to the next.
 */
#include "catalogue/crc32.h"

#include <libdeflate.h>

#include <memory>

#include "catalogue/digest_block.h"
#include "platform/directory_enum.h"

namespace orvex {

// libdeflate presets and complements by itself; undo both for the raw
// register the callers expect.
std::uint32_t CRC32Update(std::uint32_t Register, const void* Buffer, std::size_t Count) {
  // For a null buffer libdeflate returns its initial value, which would reset the register.
  if (!Buffer || Count == 0) return Register;
  return ~libdeflate_crc32(~Register, Buffer, Count);
}

bool CRC32FileWith(std::uint32_t& Register, int Handle, char* Buffer, const std::atomic<bool>* Stop) {
  while (true) {
    if (Stop && Stop->load(std::memory_order_relaxed)) return false;
    std::ptrdiff_t n = ReadTreeFile(Handle, Buffer, kDigestBlockSize);
    if (n < 0) return false;
    if (n > 0) Register = CRC32Update(Register, Buffer, static_cast<std::size_t>(n));
    // A short block ends the file, so one of exactly 1 MiB takes a second read that returns 0
    // bytes.
    if (n != static_cast<std::ptrdiff_t>(kDigestBlockSize)) break;
  }
  return true;
}

bool CRC32File(std::uint32_t& Register, int Handle, const std::atomic<bool>* Stop) {
  std::unique_ptr<char[]> buffer(new char[kDigestBlockSize]);
  return CRC32FileWith(Register, Handle, buffer.get(), Stop);
}

}  // namespace orvex
