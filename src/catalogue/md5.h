#pragma once
// MD5 (RFC 1321), our own scalar implementation: it keeps the shortest
// dependency chain per step the rounds allow, which makes one stream faster
// than libcrypto's and md5sum's here. The digest text is 32 upper-case
// hexadecimal digits, first byte first. A context belongs to one thread;
// different contexts may be used on different threads at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvex {

inline constexpr std::size_t kMD5BlockLength = 64;

class TMD5Context {
 public:
  TMD5Context();

 private:
  friend void MD5Init(TMD5Context&);
  friend void MD5Update(TMD5Context&, const void*, std::size_t);
  friend void MD5FinalTo(TMD5Context&, char*);
  std::uint32_t FState[4];
  std::uint64_t FLength;                    // bytes taken so far
  unsigned char FPending[kMD5BlockLength];  // the start of an unfinished block
};

// Sets the context to the initial state.
void MD5Init(TMD5Context& Context);
// Advances the context over Count bytes of Buffer.
void MD5Update(TMD5Context& Context, const void* Buffer, std::size_t Count);
// Writes the digest as 32 upper-case hex digits to Out (no terminator). The
// context must be initialised again before further use.
void MD5FinalTo(TMD5Context& Context, char* Out);
std::string MD5Final(TMD5Context& Context);

// The digest of the bytes read from the open descriptor Handle, from its
// position to the end, in reads of kDigestBlockSize; "" when a read fails
// (a digest of a part of the file would stand for all of it). Stop, when
// given, is polled between blocks; when it holds, the digest is abandoned
// and "" returned.
std::string MD5File(int Handle, const std::atomic<bool>* Stop = nullptr);
// MD5File through the caller's Buffer of kDigestBlockSize bytes, writing the
// 32 digits to Out; false (Out untouched) when a read failed or Stop ended it.
bool MD5FileWith(int Handle, char* Buffer, char* Out, const std::atomic<bool>* Stop = nullptr);

}  // namespace orvex
