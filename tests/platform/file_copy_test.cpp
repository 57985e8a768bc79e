// The atomic file copy: a new file never replaces one that is there, a
// changed file is replaced whole, and no failure leaves a temporary file.
#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/beneath_dir.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// The copy into the entry Target names, as the apply step makes it.
int CopyTo(const std::string& Source, const std::string& Target, TCopyMode Mode,
           TCopyFlush Flush = TCopyFlush::cfNone) {
  // The target's folder becomes the root and its file name the entry, so a missing folder already
  // fails at Open with ENOENT.
  TBeneathDir root;
  if (!root.Open(ExtractFileDir(Target))) return errno;
  std::string name;
  TFileHandle dir = root.OpenParent(ExtractFileName(Target), false, name);
  return CopyFileAtomic(Source, dir, name, Mode, Flush);
}

// Counts leftover temporary files: rfind at position 0 tests whether the name begins with the
// prefix, and the result adds 1 or 0.
int EntriesIn(const std::filesystem::path& Dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(Dir))
    n += e.path().filename().string().rfind(".orvex-tmp-", 0) == 0;
  return n;
}

// Each row starts in a fresh folder and checks three things: the code, the target's content, and
// that no temporary file is left. The read-only row matters because a rename needs write access to
// the folder and not to the file it replaces, so the copy itself has to refuse with EACCES.
TEST(CopyFileAtomic, OutcomesByMode) {
  struct Row {
    const char* Name;
    bool TargetThere;
    bool TargetReadOnly;
    TCopyMode Mode;
    int Error;
    const char* After;  // the target's content afterwards
  };
  const Row rows[] = {
      {"new file", false, false, TCopyMode::cmNoReplace, 0, "master"},
      {"new file in the way", true, false, TCopyMode::cmNoReplace, EEXIST, "target"},
      {"changed file", true, false, TCopyMode::cmReplace, 0, "master"},
      {"changed read-only file", true, true, TCopyMode::cmReplace, EACCES, "target"},
      {"changed file gone meanwhile", false, false, TCopyMode::cmReplace, 0, "master"},
  };
  for (const auto& row : rows) {
    ScopedTempDir dir;
    WriteFile(dir / "src", "master");
    if (row.TargetThere) WriteFile(dir / "t/dst", "target");
    // Needed for the rows without a target; where the target was written, the folder is there
    // already.
    std::filesystem::create_directories(dir / "t");
    // Comes after the write, since a 0444 file could not be written by a normal user.
    if (row.TargetReadOnly) chmod((dir / "t/dst").c_str(), 0444);
    EXPECT_EQ(CopyTo(dir / "src", dir / "t/dst", row.Mode), row.Error) << row.Name;
    EXPECT_EQ(ReadFile(dir / "t/dst"), row.After) << row.Name;
    EXPECT_EQ(EntriesIn(dir / "t"), 0) << row.Name;
  }
}

TEST(CopyFileAtomic, MissingSourceOrDirectoryFailsCleanly) {
  ScopedTempDir dir;
  std::filesystem::create_directories(dir / "t");
  EXPECT_EQ(CopyTo(dir / "none", dir / "t/dst", TCopyMode::cmNoReplace), ENOENT);
  std::filesystem::create_directories(dir / "adir");
  // Opening a directory for reading succeeds on Linux, but reading it does not; the copy must
  // report EISDIR and leave no target.
  EXPECT_EQ(CopyTo(dir / "adir", dir / "t/dst", TCopyMode::cmNoReplace), EISDIR);
  WriteFile(dir / "src", "x");
  EXPECT_EQ(CopyTo(dir / "src", dir / "missing/dst", TCopyMode::cmNoReplace), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir / "t/dst"));
  EXPECT_EQ(EntriesIn(dir / "t"), 0);
}

TEST(CopyFileAtomic, ALinkInTheWayIsReplacedNotWrittenThrough) {
  for (TCopyMode mode : {TCopyMode::cmReplace, TCopyMode::cmNoReplace}) {
    ScopedTempDir dir;
    WriteFile(dir / "src", "master");
    WriteFile(dir / "outside", "precious");
    // Read-only on purpose: the mode of what the link names must not make the replace fail with
    // EACCES, nor may the copy change it.
    chmod((dir / "outside").c_str(), 0444);
    std::filesystem::create_directories(dir / "t");
    std::filesystem::create_symlink(dir / "outside", dir / "t/dst");
    // Without replacing, the link itself counts as an entry in the way, hence EEXIST.
    EXPECT_EQ(CopyTo(dir / "src", dir / "t/dst", mode), mode == TCopyMode::cmReplace ? 0 : EEXIST);
    EXPECT_EQ(ReadFile(dir / "outside"), "precious");
    struct stat st;
    ASSERT_EQ(stat((dir / "outside").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(std::filesystem::is_symlink(dir / "t/dst"), mode == TCopyMode::cmNoReplace);
    if (mode == TCopyMode::cmReplace) {
      EXPECT_EQ(ReadFile(dir / "t/dst"), "master");
    }
  }
}

// The hook changes the source while the copy is under way, from 100000 bytes to 10, to 200000, or
// in its times alone. In each case the copy must fail and leave the old target whole.
TEST(CopyFileAtomic, ASourceThatChangesDuringTheCopyFailsIt) {
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Change;
  } rows[] = {
      {"shrinks", [](const std::string& P) { truncate(P.c_str(), 10); }},
      {"grows", [](const std::string& P) { WriteFile(P, std::string(200000, 'n')); }},
      {"same size, new time",
       [](const std::string& P) {
         // Sets both times to one second after the epoch. The size stays 100000, so a comparison
         // of sizes alone would miss this change.
         struct timespec times[2] = {{1, 0}, {1, 0}};
         utimensat(AT_FDCWD, P.c_str(), times, 0);
       }},
  };
  for (const auto& row : rows) {
    ScopedTempDir dir;
    WriteFile(dir / "src", std::string(100000, 'o'));
    WriteFile(dir / "t/dst", "target");
    SetCopyContentHook(row.Change);
    EXPECT_EQ(CopyTo(dir / "src", dir / "t/dst", TCopyMode::cmReplace), kErrSourceChanged) << row.Name;
    // The hook stays in place until it is cleared and would otherwise act on the sources of later
    // copies.
    SetCopyContentHook(nullptr);
    EXPECT_EQ(ReadFile(dir / "t/dst"), "target") << row.Name;
    EXPECT_EQ(EntriesIn(dir / "t"), 0) << row.Name;
  }
}

TEST(CopyFileAtomic, LargeAndEmptyFilesKeepTheirBytes) {
  ScopedTempDir dir;
  // 3145745 bytes: the odd 17 leave a short last piece for a copy made in blocks of a power of
  // two.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // As 131 is odd, the bytes run through 256 different values before they repeat: 0, 131, 6 and so
  // on.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
  WriteFile(dir / "big", big);
  WriteFile(dir / "empty", "");
  EXPECT_EQ(CopyTo(dir / "big", dir / "big.copy", TCopyMode::cmNoReplace), 0);
  EXPECT_EQ(CopyTo(dir / "empty", dir / "empty.copy", TCopyMode::cmNoReplace, TCopyFlush::cfDurable), 0);
  EXPECT_EQ(ReadFile(dir / "big.copy"), big);
  // Checked apart from the content, because an empty string alone might not tell an empty copy
  // from a missing one.
  EXPECT_TRUE(std::filesystem::exists(dir / "empty.copy"));
  EXPECT_EQ(ReadFile(dir / "empty.copy"), "");
}

}  // namespace
}  // namespace orvex
