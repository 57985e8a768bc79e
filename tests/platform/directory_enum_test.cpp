/*
 * Checks that listing a folder tells a link from the file it names, and that opening beneath a
 * root refuses links, "..", absolute paths, folders and FIFOs. The listing runs with the
 * enumerator's second argument off and on and must report the same both times. One table of paths
 * goes through both open functions, so the two must agree on what opens.
 */
#include "platform/directory_enum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;
using test::WriteFile;

// For link.txt, Link is true while Kind is that of its target, a file. A caller must test Link to
// tell the two apart.
TEST(TDirEnumTest, TellsLinksFromWhatTheyName) {
  ScopedTempDir dir;
  WriteFile(dir / "t/a.txt", "a");
  fs::create_symlink("a.txt", dir.Path() / "t/link.txt");
  for (bool facts : {false, true}) {
    TDirEnum entries(dir / "t", facts);
    TDirEntry entry;
    int seen = 0;
    while (entries.Next(entry)) {
      ++seen;
      EXPECT_EQ(entry.Link, entry.Name == "link.txt") << entry.Name;
      EXPECT_EQ(entry.Kind, TEntryKind::ekFile) << entry.Name;
    }
    // Exactly a.txt and link.txt: "." and ".." are not reported.
    EXPECT_EQ(seen, 2);
  }
}

// Both ways of opening beneath a root refuse every path that a link or a
// ".." could take elsewhere, inside or out, and open plain paths.
TEST(OpenTreeFileBeneath, FollowsNoLinkAndNeverLeavesTheRoot) {
  ScopedTempDir dir;
  WriteFile(dir / "root/sub/a.txt", "a");
  WriteFile(dir / "outside/secret", "s");
  fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "root/out");
  fs::create_directory_symlink("sub", dir.Path() / "root/in");
  fs::create_symlink("sub/a.txt", dir.Path() / "root/file-link");
  // A plain blocking open for reading would wait here until a writer came, so the openers must
  // refuse a FIFO without hanging.
  ASSERT_EQ(mkfifo((dir / "root/fifo").c_str(), 0600), 0);
  struct Row {
    const char* RelPath;
    bool Opens;
  } rows[] = {
      {"sub/a.txt", true},
      {"out/secret", false},
      {"in/a.txt", false},
      {"file-link", false},
      {"../outside/secret", false},
      {"sub/../sub/a.txt", false},
      {"/etc/passwd", false},
      {"sub", false},
      {"fifo", false},
      {"missing", false},
      {"", false},
  };
  const TFileHandle root = OpenTreeRoot(dir / "root");
  ASSERT_TRUE(root.Valid());
  for (auto open : {OpenTreeFileBeneath, OpenTreeFileByWalk})
    for (const Row& row : rows) {
      // Cleared so that a nonzero value after a refusal was set by this open.
      errno = 0;
      TFileHandle file = open(root, row.RelPath);
      EXPECT_EQ(file.Valid(), row.Opens) << row.RelPath;
      if (!row.Opens) {
        EXPECT_NE(errno, 0) << row.RelPath;
      }
    }
  // A root that could not be opened fails every open with its own error.
  const TFileHandle gone = OpenTreeRoot(dir / "gone");
  for (auto open : {OpenTreeFileBeneath, OpenTreeFileByWalk}) {
    EXPECT_FALSE(open(gone, "sub/a.txt").Valid());
    EXPECT_EQ(errno, ENOENT);
  }
}

}  // namespace
}  // namespace orvex
