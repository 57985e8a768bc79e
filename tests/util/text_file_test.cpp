/*
 * Checks whole-file reading and writing, both as raw bytes and as a list of lines. A missing file
 * counts as empty, whereas a path that exists but can't be read raises EOSError.
 */
#include "util/text_file.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

TEST(TextFile, MissingFileReadsAsNothing) {
  ScopedTempDir dir;
  EXPECT_EQ(FileToString(dir / "missing"), "");
  TStringList list{"stale"};
  LoadStringsFromFile(dir / "missing", list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(TextFile, UnreadableFileRaises) {
  ScopedTempDir dir;
  EXPECT_THROW(FileToString(dir.Path().string()), EOSError);  // a directory
}

TEST(TextFile, LoadsEveryLineEndAndSavesCrLf) {
  ScopedTempDir dir;
  WriteFile(dir / "in.txt", "a\r\nb\nc\rd");
  TStringList list;
  LoadStringsFromFile(dir / "in.txt", list);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[3], "d");
  // The input has no break after "d", but saving ends the last line with one too.
  SaveStringsToFile(dir / "out.txt", list);
  EXPECT_EQ(ReadFile(dir.Path() / "out.txt"), "a\r\nb\r\nc\r\nd\r\n");
}

TEST(TextFile, SaveStringKeepsBytes) {
  ScopedTempDir dir;
  // The explicit length 5 is needed because the constructor would otherwise stop at the zero byte.
  std::string bytes("x\0y\n\xff", 5);
  SaveStringToFile(dir / "raw", bytes);
  EXPECT_EQ(FileToString(dir / "raw"), bytes);
}

}  // namespace
}  // namespace orvex
