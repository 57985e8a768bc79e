/*
 * Computes MD5 digests through OpenSSL's EVP interface and writes them as hexadecimal text. A
 * context goes through MD5Init, then MD5Update as often as needed, then MD5FinalTo, and must pass
 * MD5Init again before its next use. The file functions drive that sequence block by block, and
 * MD5File only adds a buffer and a string around MD5FileWith.
 */
#include "catalogue/md5.h"

#include <openssl/evp.h>

#include <memory>
#include <new>
#include <vector>

#include "catalogue/digest_block.h"
#include "platform/directory_enum.h"

namespace orvex {

namespace {

EVP_MD_CTX* Ctx(void* P) { return static_cast<EVP_MD_CTX*>(P); }

// Fetched once: an implicit fetch on every init costs a look-up per file.
const EVP_MD* MD5Algorithm() {
  // The static is set up once even when several threads arrive together, and the fetched algorithm
  // is kept until the process ends, so it is not freed. If the fetch yields nothing, the built-in
  // EVP_md5() takes its place.
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
  }();
  return md;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kDigestLength = 32;

}  // namespace

TMD5Context::TMD5Context() : FContext(EVP_MD_CTX_new()) {
  if (!FContext) throw std::bad_alloc();
  MD5Init(*this);
}

TMD5Context::~TMD5Context() { EVP_MD_CTX_free(Ctx(FContext)); }

void MD5Init(TMD5Context& Context) { EVP_DigestInit_ex(Ctx(Context.FContext), MD5Algorithm(), nullptr); }

void MD5Update(TMD5Context& Context, const void* Buffer, std::size_t Count) {
  if (Buffer && Count) EVP_DigestUpdate(Ctx(Context.FContext), Buffer, Count);
}

void MD5FinalTo(TMD5Context& Context, char* Out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(Ctx(Context.FContext), digest, &length);
  for (std::size_t i = 0; i < 16; ++i) {
    // Byte i fills positions 2i and 2i+1, high half first: a first byte of 0x3F becomes 3 and F.
    Out[2 * i] = kHexDigits[digest[i] >> 4];
    Out[2 * i + 1] = kHexDigits[digest[i] & 0xF];
  }
}

std::string MD5Final(TMD5Context& Context) {
  std::string out(32, '0');
  MD5FinalTo(Context, out.data());
  return out;
}

bool MD5FileWith(int Handle, char* Buffer, char* Out, const std::atomic<bool>* Stop) {
  // Each thread allocates its context once and reuses it for later files. The MD5Init that follows
  // is therefore essential: the previous file may have been finished or abandoned halfway.
  thread_local TMD5Context context;
  MD5Init(context);
  while (true) {
    if (Stop && Stop->load(std::memory_order_relaxed)) return false;
    std::ptrdiff_t n = ReadTreeFile(Handle, Buffer, kDigestBlockSize);
    if (n < 0) return false;  // a digest of a part of the file would stand for all of it
    if (n > 0) MD5Update(context, Buffer, static_cast<std::size_t>(n));
    // Anything short of a full block counts as the end of the file. A file of exactly one block
    // takes a second read, which returns 0 and ends the loop.
    if (n != static_cast<std::ptrdiff_t>(kDigestBlockSize)) break;
  }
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
