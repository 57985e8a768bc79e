/*
 * Checks the string and byte helpers over TMemoryStream and TFileStream. Both helpers work
 * relative to the stream's current position, and their last number selects the mode, with 0
 * meaning the whole content. The tests therefore set the position before each call where it
 * matters.
 */
#include "util/stream.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;

std::span<const std::uint8_t> Bytes(std::string_view S) {
  return {reinterpret_cast<const std::uint8_t*>(S.data()), S.size()};
}

TEST(ReadStreamString, ByMaxLen) {
  struct {
    std::int64_t Position, MaxLen;
    const char* Text;
  } cases[] = {{3, 0, "abcdef"}, {3, -1, "def"}, {3, 2, "de"}, {3, 10, "def"}, {6, -1, ""}, {9, 2, ""}};
  // From position 3, a MaxLen of 0 still reads all six bytes, -1 reads the rest, and 10 is cut to
  // the three bytes left. Position 9 lies past the end and yields an empty string.
  for (const auto& c : cases) {
    TMemoryStream stream("abcdef");
    stream.SetPosition(c.Position);
    std::string s = "stale";
    ReadStreamString(stream, c.MaxLen, s);
    EXPECT_EQ(s, c.Text) << c.Position << "/" << c.MaxLen;
  }
  TMemoryStream stream("abcdef");
  stream.SetPosition(2);
  EXPECT_EQ(StreamRemaining(stream), 4);
  EXPECT_EQ(stream.Position(), 2);
}

TEST(WriteBytesToStream, ReplacesOrWritesAtThePosition) {
  TMemoryStream stream("0123456789");
  stream.SetPosition(4);
  WriteBytesToStream(stream, Bytes("abc"), 0);
  EXPECT_EQ(stream.Bytes(), "abc");
  EXPECT_EQ(stream.Position(), 0);
  // A count of 2 writes only "XY" at position 1 and keeps the "a" before it.
  stream.SetPosition(1);
  WriteBytesToStream(stream, Bytes("XYZ"), 2);
  EXPECT_EQ(stream.Bytes(), "aXY");
  WriteBytesToStream(stream, Bytes(""), 0);
  EXPECT_EQ(stream.Bytes(), "aXY");
}

TEST(TFileStream, WritesReadsAndResizes) {
  ScopedTempDir dir;
  {
    // The block ends the stream's lifetime before ReadFile opens the same path.
    TFileStream file(dir / "f", TFileStream::TMode::Create);
    WriteBytesToStream(file, Bytes("hello world"), 0);
    EXPECT_EQ(file.Size(), 11);
    std::string s;
    file.SetPosition(6);
    ReadStreamString(file, -1, s);
    EXPECT_EQ(s, "world");
    file.SetSize(5);
  }
  EXPECT_EQ(ReadFile(dir.Path() / "f"), "hello");
  EXPECT_THROW(TFileStream(dir / "missing", TFileStream::TMode::Read), EOSError);
}

}  // namespace
}  // namespace orvex
