#include "server/served_file_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/directory_enum.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;
using test::WriteFile;

// Reads RelPath beneath Root as the server does and offers it to Cache.
void ReadAndKeep(TServedFileCache& Cache, const TFileHandle& Root, const std::string& RelPath) {
  TFileHandle file = OpenTreeFileBeneath(Root, RelPath);
  ASSERT_TRUE(file.Valid()) << RelPath;
  TFileInfo info;
  ASSERT_TRUE(GetHandleInfo(file, info));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.Size));
  ASSERT_EQ(ReadTreeFile(file.Get(), bytes.data(), bytes.size()), info.Size);
  Cache.Keep(RelPath, info, bytes);
}

std::string Kept(TServedFileCache& Cache, const TFileHandle& Root, const std::string& RelPath) {
  auto entry = Cache.Find(Root, RelPath);
  return entry ? std::string(entry->Bytes.begin(), entry->Bytes.end()) : "<none>";
}

// A kept file is served until anything about the entry at its path
// changes; then it is dropped and the next read is kept again.
TEST(ServedFileCache, ServesAFileOnlyWhileItIsTheOneRead) {
  ScopedTempDir dir;
  const fs::path root = dir.Path() / "root";
  struct Row {
    const char* Name;
    std::function<void()> Change;
  } rows[] = {
      {"rewritten with another size", [&] { WriteFile(root / "sub/f.txt", "other bytes"); }},
      {"replaced by a new file of the same size",
       [&] {
         WriteFile(root / "new.txt", "old");
         fs::rename(root / "new.txt", root / "sub/f.txt");
       }},
      {"its mode changed", [&] { fs::permissions(root / "sub/f.txt", fs::perms::owner_read); }},
      {"replaced by a link to a file of the same bytes",
       [&] {
         WriteFile(root / "same.txt", "old");
         fs::remove(root / "sub/f.txt");
         fs::create_symlink("../same.txt", root / "sub/f.txt");
       }},
      {"removed", [&] { fs::remove(root / "sub/f.txt"); }},
  };
  for (const Row& row : rows) {
    fs::remove_all(root);
    WriteFile(root / "sub/f.txt", "old");
    TFileHandle rootHandle = OpenTreeRoot(root);
    TServedFileCache cache(1 << 20, 1 << 10, 0);
    ReadAndKeep(cache, rootHandle, "sub/f.txt");
    EXPECT_EQ(Kept(cache, rootHandle, "sub/f.txt"), "old") << row.Name;
    row.Change();
    EXPECT_EQ(Kept(cache, rootHandle, "sub/f.txt"), "<none>") << row.Name;
    if (fs::is_regular_file(fs::symlink_status(root / "sub/f.txt"))) {
      ReadAndKeep(cache, rootHandle, "sub/f.txt");
      EXPECT_NE(Kept(cache, rootHandle, "sub/f.txt"), "<none>") << row.Name;
    }
  }
}

TEST(ServedFileCache, KeepsOnlySmallSettledFilesWithinItsBudget) {
  ScopedTempDir dir;
  WriteFile(dir / "a.txt", "12345");
  WriteFile(dir / "b.txt", "67890");
  WriteFile(dir / "big.bin", std::string(2000, 'x'));
  TFileHandle root = OpenTreeRoot(dir.Path());

  TServedFileCache small(8, 1000, 0);
  ReadAndKeep(small, root, "a.txt");
  ReadAndKeep(small, root, "b.txt");  // over the budget of 8 bytes
  ReadAndKeep(small, root, "big.bin");
  EXPECT_EQ(Kept(small, root, "a.txt"), "12345");
  EXPECT_EQ(Kept(small, root, "b.txt"), "<none>");
  EXPECT_EQ(Kept(small, root, "big.bin"), "<none>");
  // A file found changed gives its room back.
  WriteFile(dir / "a.txt", "changed");
  EXPECT_EQ(Kept(small, root, "a.txt"), "<none>");
  ReadAndKeep(small, root, "b.txt");
  EXPECT_EQ(Kept(small, root, "b.txt"), "67890");

  // Just written: a second write in the same clock tick could go unseen.
  TServedFileCache settled(1 << 20, 1 << 10, kServedCacheSettled);
  ReadAndKeep(settled, root, "a.txt");
  EXPECT_EQ(Kept(settled, root, "a.txt"), "<none>");
}

}  // namespace
}  // namespace orvex
