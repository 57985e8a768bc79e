/*
 * Checks the file and path helpers, mostly on real files in a temporary folder that each test
 * makes for itself. Plain helpers report failure by returning false or an invalid handle, with the
 * cause in LastOSError, while RaiseOSError and TAtomicFile throw EOSError. A TAtomicFile writes to
 * a temporary file from construction on; Commit puts the content in the target's place, and
 * destruction without Commit drops it. The tests count folder entries afterwards to catch
 * temporary files left behind.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <filesystem>

#include "base/exceptions.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// Counts direct entries only, without descending. Names with a leading dot count too, so a hidden
// temporary file would show, and a link counts as one entry.
std::size_t CountEntries(const fs::path& Dir) {
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(Dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

TEST(FileFacts, TellFilesFromDirectoriesAndMissingPaths) {
  ScopedTempDir dir;
  WriteFile(dir / "a.txt", "hello");
  fs::create_directory(dir.Path() / "sub");
  EXPECT_TRUE(FileExists(dir / "a.txt"));
  EXPECT_FALSE(DirectoryExists(dir / "a.txt"));
  EXPECT_TRUE(DirectoryExists(dir / "sub"));
  EXPECT_FALSE(FileExists(dir / "sub"));
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(DirectoryExists(""));
  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(dir / "a.txt", info));
  EXPECT_EQ(info.Size, 5);
  EXPECT_TRUE(info.Regular);
}

// A file time counts 100 ns ticks. Converting to it drops the rest below a tick, so 999 ns becomes
// 9 ticks and comes back as 900 ns.
TEST(FileFacts, FileTimeCountsFrom1601InHundredNanoseconds) {
  EXPECT_EQ(UnixToFileTime(0, 0), 116444736000000000LL);
  // One second is 10000000 ticks and 999 ns adds 9, which gives the 10000009 above the 1970 value.
  EXPECT_EQ(UnixToFileTime(1, 999), 116444736010000009LL);
  std::int64_t s, ns;
  FileTimeToUnix(116444736010000009LL, s, ns);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(ns, 900);
  // One tick before 1970 must round down, not toward zero: second -1 plus 9999999 ticks, so the
  // nanoseconds never go negative.
  FileTimeToUnix(116444735999999999LL, s, ns);  // just before 1970
  EXPECT_EQ(s, -1);
  EXPECT_EQ(ns, 999999900);
}

TEST(FileFacts, SetFileTimeKeepsHundredNanosecondsAndSetsOnlyTheLastWrite) {
  ScopedTempDir dir;
  WriteFile(dir / "t", "");
  struct stat before {};
  ASSERT_EQ(stat((dir / "t").c_str(), &before), 0);
  // The nanoseconds are a multiple of 100, so the time survives the round trip exactly.
  TFileTime when = UnixToFileTime(1300000000, 123456700);
  ASSERT_TRUE(SetFileTime(dir / "t", when));
  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(dir / "t", info));
  EXPECT_EQ(info.LastWrite, when);
  struct stat after {};
  ASSERT_EQ(stat((dir / "t").c_str(), &after), 0);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
}

TEST(FileFacts, ReadOnlyIsTheMissingOwnerWriteBit) {
  ScopedTempDir dir;
  WriteFile(dir / "r", "x");
  ASSERT_EQ(chmod((dir / "r").c_str(), 0444), 0);
  EXPECT_TRUE(IsReadOnly(dir / "r"));
  EXPECT_TRUE(ResetReadOnly(dir / "r"));
  EXPECT_FALSE(IsReadOnly(dir / "r"));
  struct stat st;
  ASSERT_EQ(stat((dir / "r").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A missing file is reported as not read-only, so false does not prove that the file exists.
  EXPECT_FALSE(IsReadOnly(dir / "missing"));
}

// The system's plain rename would silently replace b. Here the call must fail with EEXIST and
// leave b as it was.
TEST(RenameFile, NeverReplacesAnExistingFile) {
  ScopedTempDir dir;
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
  EXPECT_FALSE(RenameFile(dir / "a", dir / "b"));
  EXPECT_EQ(LastOSError(), EEXIST);
  EXPECT_EQ(ReadFile(dir.Path() / "b"), "B");
  EXPECT_TRUE(RenameFile(dir / "a", dir / "c"));
  EXPECT_EQ(ReadFile(dir.Path() / "c"), "A");
  EXPECT_FALSE(FileExists(dir / "a"));
}

TEST(ForceDirectories, CreatesEveryMissingParent) {
  ScopedTempDir dir;
  // The trailing slash is accepted and adds no level of its own.
  EXPECT_TRUE(ForceDirectories(dir / "x/y/z/"));
  EXPECT_TRUE(DirectoryExists(dir / "x/y/z"));
  EXPECT_TRUE(ForceDirectories(dir / "x/y"));
  EXPECT_FALSE(ForceDirectories(""));
  WriteFile(dir / "file", "");
  // A parent that exists as a file cannot hold a folder, so the call reports failure.
  EXPECT_FALSE(ForceDirectories(dir / "file/sub"));
}

TEST(RaiseOSError, NamesCodeTextAndContext) {
  try {
    RaiseOSError(ENOENT, "/x/y");
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Code(), ENOENT);
    EXPECT_NE(e.Message().find("2"), std::string::npos);
    EXPECT_NE(e.Message().find(SysErrorMessage(ENOENT)), std::string::npos);
    EXPECT_NE(e.Message().find("/x/y"), std::string::npos);
  }
}

// One path with the expected result of each splitting function; IniName is the path after its
// extension is changed to .ini.
struct PathCase {
  const char* Path;
  const char* Dir;
  const char* Name;
  const char* Ext;
  const char* IniName;
};

// Only a dot inside the last name starts an extension. The dot in /a.b/c belongs to the folder,
// and the leading dot of .hidden belongs to the name, so both get .ini appended. A bare name has
// "." as its folder, yet changing its extension adds no "./".
TEST(PathText, SplitsNativePaths) {
  const PathCase cases[] = {
      {"/opt/orvex/orvex", "/opt/orvex", "orvex", "", "/opt/orvex/orvex.ini"},
      {"/opt/orvex/Orvex.exe", "/opt/orvex", "Orvex.exe", ".exe", "/opt/orvex/Orvex.ini"},
      {"job.list", ".", "job.list", ".list", "job.ini"},
      {"/a.b/c", "/a.b", "c", "", "/a.b/c.ini"},
      {"/a/.hidden", "/a", ".hidden", "", "/a/.hidden.ini"},
      {"/top", "/", "top", "", "/top.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExtractFileDir(c.Path), c.Dir);
    EXPECT_EQ(ExtractFileName(c.Path), c.Name);
    EXPECT_EQ(ExtractFileExt(c.Path), c.Ext);
    EXPECT_EQ(ChangeFileExt(c.Path, ".ini"), c.IniName);
  }
}

TEST(PathText, DelimitersAndAbsolutePaths) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  // Empty stays empty; a delimiter added here would turn no path into the root.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  // The root keeps its slash, since removing it would leave no path at all.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  std::string cwd = GetCurrentDir();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(ExpandFileName("/abs/x"), "/abs/x");
  EXPECT_EQ(ExpandFileName(""), "");
  // The delimiter helper keeps the expected text right even when the tests run in "/".
  EXPECT_EQ(ExpandFileName("job.ini"), IncludeTrailingPathDelimiter(cwd) + "job.ini");
  EXPECT_EQ(ExpandFileName("./sub/job.ini"), IncludeTrailingPathDelimiter(cwd) + "sub/job.ini");
  EXPECT_EQ(ExpandFileName("."), cwd);
}

TEST(CreateUniqueFile, NeverReusesAName) {
  ScopedTempDir dir;
  std::string a, b;
  TFileHandle fa = CreateUniqueFile(dir.Path().string(), kTempFilePrefix, a);
  TFileHandle fb = CreateUniqueFile(dir.Path().string(), kTempFilePrefix, b);
  ASSERT_TRUE(fa.Valid());
  ASSERT_TRUE(fb.Valid());
  EXPECT_NE(a, b);
  EXPECT_FALSE(CreateUniqueFile(dir / "missing", kTempFilePrefix, a).Valid());
  EXPECT_EQ(LastOSError(), ENOENT);
}

// The inner scope ends before the count, so the destructor has already run without a Commit.
TEST(TAtomicFile, UncommittedLeavesNothingBehind) {
  ScopedTempDir dir;
  {
    TAtomicFile file(dir / "out.txt");
    file.Write("partial");
    EXPECT_TRUE(FileExists(file.TempPath()));
    // rfind from position 0 finds the prefix only at the very start of the name.
    EXPECT_EQ(ExtractFileName(file.TempPath()).rfind(kTempFilePrefix, 0), 0u);
  }
  EXPECT_EQ(CountEntries(dir.Path()), 0u);
}

TEST(TAtomicFile, CommitReplacesKeepingModeAndWritesThroughLinks) {
  ScopedTempDir dir;
  WriteFile(dir / "real.ini", "old");
  ASSERT_EQ(chmod((dir / "real.ini").c_str(), 0640), 0);
  fs::create_symlink("real.ini", dir.Path() / "link.ini");
  {
    TAtomicFile file(dir / "link.ini");
    file.Write("new");
    EXPECT_EQ(ReadFile(dir.Path() / "real.ini"), "old");  // untouched until Commit
    file.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.ini"));
  EXPECT_EQ(ReadFile(dir.Path() / "real.ini"), "new");
  struct stat st;
  ASSERT_EQ(stat((dir / "real.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Just real.ini and link.ini: the temporary file is gone, and the link was not replaced by a
  // file.
  EXPECT_EQ(CountEntries(dir.Path()), 2u);
}

// Nothing written is still a commit: the target becomes empty (an empty
// list is a list), whole, and no temporary file stays behind.
TEST(TAtomicFile, CommittingNothingLeavesAnEmptyTarget) {
  ScopedTempDir dir;
  WriteFile(dir / "list.md5", "old entries");
  for (bool writeEmpty : {false, true}) {
    TAtomicFile file(dir / "list.md5");
    if (writeEmpty) file.Write("");
    file.Commit();
    EXPECT_EQ(ReadFile(dir.Path() / "list.md5"), "");
    // Counted while file is still in scope, so it is Commit, not the destructor, that leaves no
    // temporary file.
    EXPECT_EQ(CountEntries(dir.Path()), 1u);
    // Refilled so the second round again starts from a target with content to clear.
    WriteFile(dir / "list.md5", "old entries");
  }
}

TEST(TAtomicFile, FailsWhenTheFolderIsMissing) {
  ScopedTempDir dir;
  // The constructor itself throws: missing folders are not created, and the error does not wait
  // for Write or Commit.
  EXPECT_THROW(TAtomicFile(dir / "no/such/file"), EOSError);
}

// A write that fails (here: beyond the file size limit, as a full disk
// would) names the file the user knows, with the real cause, never the
// temporary file.
TEST(TAtomicFile, AFailedWriteNamesTheTargetAndTheCause) {
  ScopedTempDir dir;
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write over the limit fail with
  // EFBIG.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so an unprivileged process can raise it again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  int code = 0;
  try {
    TAtomicFile file(dir / "list.md5");
    // 8192 bytes against a limit of 4096. The try covers Commit as well, so the test holds
    // whichever call reports the failure.
    file.Write(std::string(8192, 'x'));
    file.Commit();
  } catch (const EOSError& e) {
    message = e.Message();
    code = e.Code();
  }
  // The limit covers the whole process, so it is restored before the checks and before any later
  // test writes a file.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(code, EFBIG);
  EXPECT_NE(message.find(dir / "list.md5"), std::string::npos) << message;
  EXPECT_EQ(message.find(".orvex-tmp-"), std::string::npos) << message;
  EXPECT_EQ(CountEntries(dir.Path()), 0u) << "the temporary file is gone";
}

}  // namespace
}  // namespace orvex
