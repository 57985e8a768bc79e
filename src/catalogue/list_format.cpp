/*
 * Writes single lines of the CSV, SFV and MD5 lists, and tests whether a path would survive being
 * read back from the latter two. The tests are separate from the makers, which write whatever path
 * they get.
 */
#include "catalogue/list_format.h"

#include <charconv>

#include "util/csv_field.h"

namespace orvex {

namespace {

void AppendInt(std::string& Line, std::int64_t Value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room; it writes no terminator, hence the append by end pointer.
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, Value);
  Line.append(buf, result.ptr);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string MakeCSVLine(std::string_view RelPath, std::int64_t LastWriteTime, std::int64_t Size) {
  std::string line;
  line.reserve(RelPath.size() + 32);
  AddCSVField(line, RelPath, kCSVSep);
  line.push_back(kCSVSep);
  AppendInt(line, LastWriteTime);
  line.push_back(kCSVSep);
  AppendInt(line, Size);
  return line;
}

std::string MakeSFVLine(std::string_view RelPath, std::uint32_t CRC) {
  std::string line;
  line.reserve(RelPath.size() + 1 + kSFVCRCLength);
  line.append(RelPath);
  line.push_back(' ');
  // Goes from the top four bits down, so leading zeros stay: 0x1A2B gives 00001A2B.
  for (int shift = 28; shift >= 0; shift -= 4) line.push_back(kHexDigits[(CRC >> shift) & 0xF]);
  return line;
}

std::string MakeMD5Line(std::string_view Digest, std::string_view RelPath) {
  std::string line;
  line.reserve(Digest.size() + kMD5Separator.size() + RelPath.size());
  line.append(Digest).append(kMD5Separator).append(RelPath);
  return line;
}

bool MD5LineReadsBack(std::string_view RelPath) {
  return !RelPath.empty() && RelPath.front() != ' ' && RelPath.front() != '*';
}

bool SFVLineReadsBack(std::string_view RelPath) {
  // Without the cast, a last byte of 128 or more, as in a Cyrillic name in UTF-8, would be
  // negative where char is signed and fail the test.
  return !RelPath.empty() && RelPath.front() != ';' && static_cast<unsigned char>(RelPath.back()) > 32;
}

}  // namespace orvex
