// Resolution beneath a root: links that stay inside are followed, links and
// ".." that lead out are refused, and the entry operations act on a link
// itself, never on what it names.
#include "platform/beneath_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// root/real/deep, links of every kind, and a folder beside the root.
class TBeneathDirTest : public ::testing::Test {
 protected:
  // Most links end inside the root or in the outside folder by different spellings, relative and
  // absolute, so the tests can tell where a link leads from how it is written.
  void SetUp() override {
    fs::create_directories(Root() + "/real/deep");
    fs::create_directories(Dir / "outside");
    WriteFile(Dir / "outside/file.txt", "outside");
    fs::create_symlink("real", Root() + "/rel");
    fs::create_symlink(Root() + "/real", Root() + "/abs");
    // Read from root/real/deep, "../../" is the root itself, so this link climbs but ends at
    // root/real and stays inside.
    fs::create_symlink("../../real", Root() + "/real/deep/up");
    fs::create_symlink("../outside", Root() + "/relout");
    fs::create_symlink(Dir / "outside", Root() + "/absout");
    // Goes down two folders and then up three: from root/real/deep the ".." steps pass the root
    // and reach Dir, so the target begins inside and leaves only near its end.
    fs::create_symlink("real/deep/../../../outside", Root() + "/sneaky");
    // Names itself, so following it can never arrive anywhere.
    fs::create_symlink("loop", Root() + "/loop");
    WriteFile(Root() + "/plain.txt", "x");
    // Opened after the tree exists. A fatal failure here also keeps the test body from running on
    // an unopened root.
    ASSERT_TRUE(Beneath.Open(Root()));
  }

  std::string Root() const { return Dir / "root"; }

  // Declared before Beneath and so destroyed after it: the tree outlives the object that works on
  // it.
  ScopedTempDir Dir;
  TBeneathDir Beneath;
};

// Run once with the kernel's resolution and once with the walk alone.
class TBeneathDirWalkTest : public TBeneathDirTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The switch is static and is set before the base fixture opens the root, so the whole run uses
  // one way.
  void SetUp() override {
    TBeneathDir::UseKernelResolve(GetParam());
    TBeneathDirTest::SetUp();
  }
  // The switch outlives the fixture. Without this, the run with false would leave the setting
  // behind for the tests that follow.
  void TearDown() override { TBeneathDir::UseKernelResolve(true); }
};

// The rows share one tree and run in order: new/dirs must give ENOENT before the next row creates
// it. Only the parent is resolved, so a.txt need not exist, while "" and "real/.." give EINVAL
// because they end in no entry name.
TEST_P(TBeneathDirWalkTest, ResolvesInsideAndRefusesOutside) {
  const struct {
    const char* Path;
    bool Create;
    int Error;  // 0: resolved
  } rows[] = {
      {"a.txt", false, 0},
      {"real/deep/a.txt", false, 0},
      {"rel/a.txt", false, 0},
      {"abs/deep/a.txt", false, 0},
      {"real/deep/up/deep/a.txt", false, 0},
      {"real/../real/a.txt", false, 0},
      {"new/dirs/a.txt", false, ENOENT},
      {"new/dirs/a.txt", true, 0},
      {"relout/file.txt", false, kErrPathLeadsOut},
      {"absout/file.txt", false, kErrPathLeadsOut},
      {"sneaky/file.txt", false, kErrPathLeadsOut},
      {"../outside/file.txt", false, kErrPathLeadsOut},
      {"real/../../outside/file.txt", false, kErrPathLeadsOut},
      {"/etc/passwd", false, kErrPathLeadsOut},
      {"relout/made/a.txt", true, kErrPathLeadsOut},
      {"plain.txt/a.txt", true, ENOTDIR},
      {"loop/a.txt", false, ELOOP},
      {"", false, EINVAL},
      {"real/..", false, EINVAL},
  };
  for (const auto& row : rows) {
    std::string name;
    // Cleared so that an error left by the previous row cannot pass for this one's.
    errno = 0;
    TFileHandle dir = Beneath.OpenParent(row.Path, row.Create, name);
    EXPECT_EQ(dir.Valid(), row.Error == 0) << row.Path;
    if (row.Error != 0) {
      EXPECT_EQ(errno, row.Error) << row.Path;
    }
  }
  // The row with Create set made both missing levels, new and then dirs.
  EXPECT_TRUE(fs::is_directory(Root() + "/new/dirs"));
  EXPECT_FALSE(fs::exists(Dir / "outside/made")) << "no directory made through a link that leads out";
}

// Bool() yields false and true, so the table runs twice, each time on a freshly built tree.
INSTANTIATE_TEST_SUITE_P(KernelAndWalk, TBeneathDirWalkTest, ::testing::Bool());

// The target is made read-only first, so an operation that followed the link would give a
// different answer or change the target's mode.
TEST_F(TBeneathDirTest, EntryOperationsActOnALinkItself) {
  chmod((Dir / "outside/file.txt").c_str(), 0444);
  fs::create_symlink(Dir / "outside/file.txt", Root() + "/real/link.txt");
  std::string name;
  // The link rel in the middle is followed to real, but link.txt at the end is only handed back in
  // name, which leaves the link itself to the entry operations.
  TFileHandle dir = Beneath.OpenParent("rel/link.txt", false, name);
  ASSERT_TRUE(dir.Valid());
  TFileInfo info;
  ASSERT_TRUE(GetEntryInfo(dir, name, info));
  EXPECT_TRUE(info.SymLink);
  EXPECT_FALSE(IsEntryReadOnly(dir, name));
  EXPECT_FALSE(ResetEntryReadOnly(dir, name));
  struct stat st;
  ASSERT_EQ(stat((Dir / "outside/file.txt").c_str(), &st), 0);
  // stat follows links, so this reads the target's mode: still 0444, untouched by the refused
  // reset.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ASSERT_TRUE(RenameEntry(dir, name, "link.txt.bak"));
  EXPECT_TRUE(fs::is_symlink(Root() + "/real/link.txt.bak"));
  ASSERT_TRUE(DeleteEntry(dir, "link.txt.bak"));
  EXPECT_EQ(ReadFile(Dir / "outside/file.txt"), "outside");
}

TEST_F(TBeneathDirTest, RemoveDirEntryRemovesOnlyAnEmptyDirectoryItself) {
  fs::create_directories(Root() + "/real/empty");
  std::string name;
  // x does not exist and need not: the call is only for the handle on root/real, and the name it
  // returns goes unused.
  TFileHandle dir = Beneath.OpenParent("real/x", false, name);
  ASSERT_TRUE(dir.Valid());
  EXPECT_FALSE(RemoveDirEntry(dir, "deep"));  // holds the link "up"
  EXPECT_EQ(LastOSError(), ENOTEMPTY);
  TFileHandle root = Beneath.OpenParent("x", false, name);
  EXPECT_FALSE(RemoveDirEntry(root, "rel"));  // a link to a directory is no directory
  EXPECT_EQ(LastOSError(), ENOTDIR);
  EXPECT_FALSE(RemoveDirEntry(root, "plain.txt"));
  ASSERT_TRUE(RemoveDirEntry(dir, "empty"));
  EXPECT_FALSE(fs::exists(Root() + "/real/empty"));
  EXPECT_TRUE(fs::is_symlink(Root() + "/rel"));
}

// Only the owner's write bit is added: 0444 becomes 0644, not 0666.
TEST_F(TBeneathDirTest, ResetReadOnlyOfARegularFile) {
  chmod((Root() + "/plain.txt").c_str(), 0444);
  std::string name;
  TFileHandle dir = Beneath.OpenParent("plain.txt", false, name);
  ASSERT_TRUE(IsEntryReadOnly(dir, name));
  ASSERT_TRUE(ResetEntryReadOnly(dir, name));
  EXPECT_FALSE(IsEntryReadOnly(dir, name));
  struct stat st;
  ASSERT_EQ(stat((Root() + "/plain.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(TBeneathDirTest, AnUnnamedFileAppearsOnlyWhenNamedAndNeverReplacesOne) {
  std::string name;
  TFileHandle dir = Beneath.OpenParent("plain.txt", false, name);
  ASSERT_TRUE(dir.Valid());
  // Sorted because directory iteration has no fixed order, and the lists are compared as a whole.
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  TFileHandle file = CreateUnnamedEntry(dir, 0640);
  if (!file.Valid()) GTEST_SKIP() << "this file system makes no unnamed files: " << SysErrorMessage(errno);
  ASSERT_TRUE(WriteAll(file.Get(), "new", 3));
  EXPECT_EQ(entries(), before) << "nothing visible while it has no name";
  // name is still plain.txt from OpenParent, so this must fail with EEXIST. The handle stays
  // usable, and the next call names the same file new.txt.
  EXPECT_FALSE(NameUnnamedEntry(file, dir, name));
  EXPECT_EQ(LastOSError(), EEXIST);
  EXPECT_EQ(ReadFile(Root() + "/plain.txt"), "x") << "an existing file is never replaced";
  ASSERT_TRUE(NameUnnamedEntry(file, dir, "new.txt"));
  EXPECT_EQ(ReadFile(Root() + "/new.txt"), "new");
  struct stat st;
  ASSERT_EQ(stat((Root() + "/new.txt").c_str(), &st), 0);
  // The umask applies as with an ordinary create: 0640 stays 0640 under umask 022 and becomes 0600
  // under 077.
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~ProcessUmask());
  std::string unique;
  ASSERT_TRUE(NameUnnamedEntryUniquely(file, dir, ".pre-", unique));
  EXPECT_EQ(unique.rfind(".pre-", 0), 0u);
  EXPECT_EQ(ReadFile(Root() + "/" + unique), "new") << "a second name of the same file";

  // This file is written but never named, so closing its last handle frees it. The final listing
  // may hold only the old names plus new.txt and the unique one.
  TFileHandle dropped = CreateUnnamedEntry(dir);
  ASSERT_TRUE(dropped.Valid());
  ASSERT_TRUE(WriteAll(dropped.Get(), "gone", 4));
  dropped.Close();
  std::vector<std::string> after = before;
  after.push_back("new.txt");
  after.push_back(unique);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(entries(), after) << "a file closed without a name leaves nothing";
}

}  // namespace
}  // namespace orvex
