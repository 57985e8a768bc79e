#include "catalogue/md5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#include "catalogue/digest_block.h"

namespace orvex {

// MD5 is sequential within a stream: each of its 64 steps per block needs
// the previous step's result, so one stream's speed is the length of that
// chain. Each step is b + rotl(a + f(b, c, d) + word + constant); the word
// and constant are added to a first, off the chain, and f is written so that
// as few of its operations as possible wait for b: round 2 as two disjoint
// terms added separately (the one without b is ready early), round 3 with
// c ^ d ready early, round 4 with ~d ready early.

namespace {

// RFC 1321, 3.4: the integer part of 2^32 * |sin(i + 1)|.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The message word a step takes.
constexpr std::size_t WordOf(std::size_t Step) {
  switch (Step / 16) {
    case 0:
      return Step;
    case 1:
      return (5 * Step + 1) % 16;
    case 2:
      return (3 * Step + 5) % 16;
    default:
      return (7 * Step) % 16;
  }
}

std::uint32_t LoadWord(const unsigned char* P) {
  std::uint32_t word;
  std::memcpy(&word, P, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

void StoreWord(std::uint32_t Word, unsigned char* P) {
  if constexpr (std::endian::native == std::endian::big) Word = __builtin_bswap32(Word);
  std::memcpy(P, &Word, sizeof Word);
}

template <std::size_t Step>
[[gnu::always_inline]] inline void Round(std::uint32_t& A, std::uint32_t B, std::uint32_t C, std::uint32_t D,
                                         const unsigned char* Block) {
  A += LoadWord(Block + 4 * WordOf(Step)) + kSine[Step];
  if constexpr (Step < 16) {
    A += D ^ (B & (C ^ D));
  } else if constexpr (Step < 32) {
    A += ~D & C;
    A += D & B;
  } else if constexpr (Step < 48) {
    A += B ^ (C ^ D);
  } else {
    A += C ^ (B | ~D);
  }
  A = std::rotl(A, kShift[Step / 16][Step % 4]) + B;
}

// One step of the 64; the four registers take turns as a.
template <std::size_t Step>
[[gnu::always_inline]] inline void StepOn(std::uint32_t (&S)[4], const unsigned char* Block) {
  Round<Step>(S[(64 - Step) % 4], S[(65 - Step) % 4], S[(66 - Step) % 4], S[(67 - Step) % 4], Block);
}

template <std::size_t... Steps>
[[gnu::always_inline]] inline void AllSteps(std::uint32_t (&S)[4], const unsigned char* Block,
                                            std::index_sequence<Steps...>) {
  (StepOn<Steps>(S, Block), ...);
}

void Compress(std::uint32_t (&State)[4], const unsigned char* Data, std::size_t Blocks) {
  for (; Blocks > 0; --Blocks, Data += kMD5BlockLength) {
    std::uint32_t s[4] = {State[0], State[1], State[2], State[3]};
    AllSteps(s, Data, std::make_index_sequence<64>{});
    for (int i = 0; i < 4; ++i) State[i] += s[i];
  }
}

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kLengthField = 8;  // the message length in bits, at the end of the last block

}  // namespace

TMD5Context::TMD5Context() : FState{}, FLength(0), FPending{} { MD5Init(*this); }

void MD5Init(TMD5Context& Context) {
  // RFC 1321, 3.3.
  Context.FState[0] = 0x67452301;
  Context.FState[1] = 0xefcdab89;
  Context.FState[2] = 0x98badcfe;
  Context.FState[3] = 0x10325476;
  Context.FLength = 0;
}

void MD5Update(TMD5Context& Context, const void* Buffer, std::size_t Count) {
  if (!Buffer || !Count) return;
  const auto* data = static_cast<const unsigned char*>(Buffer);
  std::size_t pending = Context.FLength % kMD5BlockLength;
  Context.FLength += Count;
  if (pending > 0) {
    const std::size_t take = std::min(Count, kMD5BlockLength - pending);
    std::memcpy(Context.FPending + pending, data, take);
    data += take;
    Count -= take;
    if (pending + take < kMD5BlockLength) return;
    Compress(Context.FState, Context.FPending, 1);
  }
  Compress(Context.FState, data, Count / kMD5BlockLength);
  std::memcpy(Context.FPending, data + Count / kMD5BlockLength * kMD5BlockLength, Count % kMD5BlockLength);
}

void MD5FinalTo(TMD5Context& Context, char* Out) {
  // RFC 1321, 3.1 and 3.2: a 1 bit, zeros up to 8 bytes before a block's
  // end, and the length in bits.
  unsigned char tail[2 * kMD5BlockLength] = {0x80};
  const std::size_t pending = Context.FLength % kMD5BlockLength;
  const std::size_t padding = pending < kMD5BlockLength - kLengthField
                                  ? kMD5BlockLength - kLengthField - pending
                                  : 2 * kMD5BlockLength - kLengthField - pending;
  const std::uint64_t bits = Context.FLength * 8;
  StoreWord(static_cast<std::uint32_t>(bits), tail + padding);
  StoreWord(static_cast<std::uint32_t>(bits >> 32), tail + padding + 4);
  MD5Update(Context, tail, padding + kLengthField);
  for (std::size_t i = 0; i < 16; ++i) {
    const unsigned byte = (Context.FState[i / 4] >> (8 * (i % 4))) & 0xFF;
    Out[2 * i] = kHexDigits[byte >> 4];
    Out[2 * i + 1] = kHexDigits[byte & 0xF];
  }
}

std::string MD5Final(TMD5Context& Context) {
  std::string out(kDigestLength, '0');
  MD5FinalTo(Context, out.data());
  return out;
}

bool MD5FileWith(int Handle, char* Buffer, char* Out, const std::atomic<bool>* Stop) {
  TMD5Context context;
  if (!ReadDigestBlocks(Handle, Buffer, Stop,
                        [&](const char* Data, std::size_t Count) { MD5Update(context, Data, Count); }))
    return false;
  MD5FinalTo(context, Out);
  return true;
}

std::string MD5File(int Handle, const std::atomic<bool>* Stop) {
  std::unique_ptr<char[]> buffer(new char[kDigestBlockSize]);
  std::string digest(kDigestLength, '0');
  if (!MD5FileWith(Handle, buffer.get(), digest.data(), Stop)) return std::string();
  return digest;
}

}  // namespace orvex
