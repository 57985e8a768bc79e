#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial EDB88320, the checksum of ZIP
// and SFV) over libdeflate. The register is raw: the caller presets it with
// FFFFFFFF and complements the final value, which gives the standard CRC-32.
// Pure functions; safe from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvex {

inline constexpr std::uint32_t kCRC32Preset = 0xFFFFFFFFu;

// The register after Count bytes of Buffer; a null Buffer leaves it as it is.
std::uint32_t CRC32Update(std::uint32_t Register, const void* Buffer, std::size_t Count);

// Advances Register over the bytes read from the open descriptor Handle,
// from its position to the end, in reads of kDigestBlockSize; true when it
// got to the end. A read error fails the file (false): a CRC of a part of
// it would stand in a list for the whole. Stop, when given, is polled
// between blocks and ends the reading (false too).
bool CRC32File(std::uint32_t& Register, int Handle, const std::atomic<bool>* Stop = nullptr);
// CRC32File through the caller's Buffer of kDigestBlockSize bytes.
bool CRC32FileWith(std::uint32_t& Register, int Handle, char* Buffer,
                   const std::atomic<bool>* Stop = nullptr);

}  // namespace orvex
