#include "catalogue/crc32.h"

#include <libdeflate.h>

#include <memory>

#include "catalogue/digest_block.h"

namespace orvex {

// libdeflate presets and complements by itself; undo both for the raw
// register the callers expect.
std::uint32_t CRC32Update(std::uint32_t Register, const void* Buffer, std::size_t Count) {
  // For a null buffer libdeflate returns its initial value, which would reset the register.
  if (!Buffer || Count == 0) return Register;
  return ~libdeflate_crc32(~Register, Buffer, Count);
}

bool CRC32FileWith(std::uint32_t& Register, int Handle, char* Buffer, const std::atomic<bool>* Stop) {
  return ReadDigestBlocks(Handle, Buffer, Stop, [&](const char* Data, std::size_t Count) {
    Register = CRC32Update(Register, Data, Count);
  });
}

bool CRC32File(std::uint32_t& Register, int Handle, const std::atomic<bool>* Stop) {
  std::unique_ptr<char[]> buffer(new char[kDigestBlockSize]);
  return CRC32FileWith(Register, Handle, buffer.get(), Stop);
}

}  // namespace orvex
