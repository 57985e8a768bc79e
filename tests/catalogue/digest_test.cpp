#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "catalogue/crc32.h"
#include "catalogue/digest_block.h"
#include "catalogue/md5.h"
#include "platform/directory_enum.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

std::string MD5Of(std::string_view S) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, S.data(), S.size());
  return MD5Final(context);
}

// The running CRC starts at kCRC32Preset and is inverted at the end; CRC32Update leaves that
// inversion to its caller.
std::uint32_t CRCOf(std::string_view S) { return ~CRC32Update(kCRC32Preset, S.data(), S.size()); }

// MD5: the test suite of RFC 1321, appendix A.5, and md5sum for "123456789".
// CRC-32: rhash --crc32 ("123456789" gives the catalogue check value).
TEST(Digest, KnownAnswers) {
  struct Case {
    std::string Input;
    const char* MD5;
    std::uint32_t CRC;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E", 0x00000000},
      {"a", "0CC175B9C0F1B6A831C399E269772661", 0xE8B7BE43},
      {"abc", "900150983CD24FB0D6963F7D28E17F72", 0x352441C2},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0", 0x20159D7F},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B", 0x4C2750BD},
      {"123456789", "25F9E794323B453885F5181F1B624D0B", 0xCBF43926},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A", 0x7CA94A72},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MD5Of(c.Input), c.MD5) << c.Input;
    EXPECT_EQ(CRCOf(c.Input), c.CRC) << c.Input;
  }
}

TEST(Digest, UpdatesInPiecesEqualOneUpdate) {
  std::string data(100000, 0);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  TMD5Context context;
  MD5Init(context);
  std::uint32_t crc = kCRC32Preset;
  // 777 is no multiple of MD5's 64-byte block, so pieces end at changing places inside a block;
  // the last one has 544 bytes.
  for (std::size_t i = 0; i < data.size(); i += 777) {
    std::size_t n = std::min<std::size_t>(777, data.size() - i);
    MD5Update(context, data.data() + i, n);
    crc = CRC32Update(crc, data.data() + i, n);
  }
  EXPECT_EQ(MD5Final(context), MD5Of(data));
  EXPECT_EQ(~crc, CRCOf(data));
  EXPECT_EQ(CRC32Update(0x1234, nullptr, 10), 0x1234u);  // an absent buffer changes nothing
}

// libcrypto's MD5 as an independent reference, in upper-case hex.
std::string ReferenceMD5(std::string_view S) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(S.data(), S.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

// Every length around the padding's turning points (55 bytes still take the
// length field in their block, 56 need another) and random lengths, each
// fed whole and in random pieces.
TEST(Digest, EqualsTheReferenceAtEveryLength) {
  std::mt19937 random(20261231);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 3 * kMD5BlockLength; ++n) lengths.push_back(n);
  for (int i = 0; i < 40; ++i) lengths.push_back(random() % 100000);
  for (std::size_t length : lengths) {
    std::string data(length, 0);
    for (char& c : data) c = static_cast<char>(random());
    const std::string expected = ReferenceMD5(data);
    EXPECT_EQ(MD5Of(data), expected) << length;
    TMD5Context context;
    for (std::size_t at = 0; at < length;) {
      const std::size_t piece = std::min<std::size_t>(random() % 150, length - at);
      MD5Update(context, data.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(MD5Final(context), expected) << length << " in pieces";
  }
}

TEST(Digest, AContextStartsAgainAfterInit) {
  TMD5Context context;
  MD5Update(context, "abc", 3);
  MD5Final(context);
  MD5Init(context);
  MD5Update(context, "abc", 3);
  EXPECT_EQ(MD5Final(context), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Digest, FilesAroundTheBlockSize) {
  ScopedTempDir dir;
  // 1 MiB of zeros: md5sum gives b6d81b36..., rhash --crc32 A738EA1C.
  WriteFile(dir.Path() / "zeros", std::string(std::size_t{1} << 20, '\0'));
  {
    TFileHandle handle = OpenTreeFile(dir / "zeros");
    ASSERT_TRUE(handle.Valid());
    EXPECT_EQ(MD5File(handle.Get()), "B6D81B360A5672D80C27430F39153E2C");
  }
  {
    TFileHandle handle = OpenTreeFile(dir / "zeros");
    std::uint32_t crc = kCRC32Preset;
    EXPECT_TRUE(CRC32File(crc, handle.Get()));
    EXPECT_EQ(~crc, 0xA738EA1Cu);
  }
  for (std::size_t size : {std::size_t{0}, kDigestBlockSize - 1, kDigestBlockSize + 1, 2 * kDigestBlockSize,
                           2 * kDigestBlockSize + 5}) {
    std::string data(size, 0);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i ^ (i >> 9));
    WriteFile(dir.Path() / "f", data);
    TFileHandle a = OpenTreeFile(dir / "f");
    TFileHandle b = OpenTreeFile(dir / "f");
    ASSERT_TRUE(a.Valid() && b.Valid());
    EXPECT_EQ(MD5File(a.Get()), MD5Of(data)) << size;
    std::uint32_t crc = kCRC32Preset;
    EXPECT_TRUE(CRC32File(crc, b.Get()));
    EXPECT_EQ(~crc, CRCOf(data)) << size;
  }
}

TEST(Digest, StopAbandonsTheDigest) {
  ScopedTempDir dir;
  WriteFile(dir.Path() / "f", "abc");
  std::atomic<bool> stop{true};
  TFileHandle handle = OpenTreeFile(dir / "f");
  // The empty string is distinct from the digest of an empty file, which has 32 digits.
  EXPECT_EQ(MD5File(handle.Get(), &stop), "");
}

// A read that fails, at once or after some bytes, fails the file like one
// that cannot be opened: no digest of a part of it may stand in a list.
TEST(Digest, AReadErrorFailsTheFile) {
  ScopedTempDir dir;
  // /proc/self/mem reads the bytes of a mapped page and fails with EIO at
  // the unmapped page after it: an error in the middle of a "file".
  const long page = sysconf(_SC_PAGESIZE);
  // Two pages are mapped and the second is unmapped again, so the address after the first is known
  // to be free.
  char* pages =
      static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  std::memset(pages, 'x', page);
  ASSERT_EQ(munmap(pages + page, page), 0);
  struct Row {
    const char* Name;
    std::function<int()> Open;
  };
  const Row rows[] = {
      {"error at the first read", [&] { return open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY); }},
      {"error after a page",
       [&] {
         int fd = open("/proc/self/mem", O_RDONLY);
         // Offsets in /proc/self/mem are addresses, so the read starts at the page of 'x' bytes.
         if (fd >= 0) lseek(fd, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(pages)), SEEK_SET);
         return fd;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    int fd = row.Open();
    // GTEST_SKIP returns from the whole test, so later rows do not run either.
    if (fd < 0) GTEST_SKIP() << row.Name << ": cannot be opened here";
    EXPECT_EQ(MD5File(fd), "");
    close(fd);
    // Opened again so the CRC meets the same bytes and the same error from the start.
    fd = row.Open();
    std::uint32_t crc = kCRC32Preset;
    EXPECT_FALSE(CRC32File(crc, fd));
    close(fd);
  }
  munmap(pages, page);
}

TEST(OpenTreeFile, RefusesWhatIsNoRegularFile) {
  ScopedTempDir dir;
  WriteFile(dir.Path() / "d/f", "x");
  EXPECT_FALSE(OpenTreeFile(dir / "d").Valid());
  EXPECT_FALSE(OpenTreeFile(dir / "missing").Valid());
  // Shows that the refusals above come from the kind of path, not from the directory as a whole.
  EXPECT_TRUE(OpenTreeFile(dir / "d/f").Valid());
}

}  // namespace
}  // namespace orvex
