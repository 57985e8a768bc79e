// The sync job against real temporary trees: building and comparing lists,
// applying change lists under the failure policies, and the stale-list
// marker that makes an interrupted run converge.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/exceptions.h"
#include "platform/file_copy.h"
#include "sync/change_list.h"
#include "sync/code_page.h"
#include "sync/hash_sync.h"
#include "sync_test_support.h"
#include "util/text_file.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ReadTree;
using test::RecordingFront;
using test::ScopedTempDir;
using test::TreeFiles;
using test::WriteFile;
using test::WriteTree;

// Each test gets its own master and target folders. Jobs made by one test share the recording
// front, so tests clear Messages when they want to count only what a later step says.
class THashSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Master());
    fs::create_directories(Target());
    Front = std::make_shared<RecordingFront>();
  }

  std::string Master() const { return Dir / "master"; }
  std::string Target() const { return Dir / "target"; }

  // A job whose descriptor lies in the target, with the given extra lines.
  std::unique_ptr<THashSync> MakeJob(const std::string& ListName, std::vector<std::string> Extra = {}) {
    // Each call writes job.ini afresh, so a test can make several jobs with different settings on
    // one target. An empty ListName leaves the list line out. The job is only loaded: tests that
    // call ApplyOperation or ApplyChanges directly must call PrepareSource first.
    std::string text = "[source]\r\nmaster=" + Master() + "\r\n";
    if (!ListName.empty()) text += "list=" + ListName + "\r\n";
    for (auto& line : Extra) text += line + "\r\n";
    WriteFile(Target() + "/job.ini", text);
    auto job = std::make_unique<THashSync>(Front);
    job->LoadDescriptor(Target() + "/job.ini");
    return job;
  }

  TreeFiles TargetFiles() const {
    // The descriptor and the lists are left out, but not a ".dirty" marker, so comparing with the
    // master's tree also catches a marker left behind by a run that should have cleared it.
    return ReadTree(Target(), {"job.ini", "FileList.md5", "FileList.sfv", "FileList.csv"});
  }

  ScopedTempDir Dir;
  std::shared_ptr<RecordingFront> Front;
};

TEST_F(THashSyncTest, SynchronizeMakesTheTargetEqualAndCommitsTheMastersList) {
  for (std::string list : {"FileList.md5", "FileList.sfv", "FileList.csv"}) {
    SCOPED_TRACE(list);
    fs::remove_all(Master());
    fs::remove_all(Target());
    WriteTree(Master(), {{"a.txt", "abc"}, {"sub/b.txt", "bee"}, {"sub/deep/c.bin", std::string(3000, 'x')}});
    // Together with the master above, this gives a changed file, two adds in new folders and a
    // delete.
    WriteTree(Target(), {{"a.txt", "old"}, {"gone.txt", "bye"}});
    auto job = MakeJob(list);
    // The master's list file, as the master's own job would keep it.
    {
      auto master = std::make_unique<THashSync>(Front);
      // Settings passed directly with "dir=" give a job without a descriptor that lists the master
      // folder itself.
      master->ReadSettings(TStringList{"dir=" + Master(), "list=" + list});
      master->RebuildList();
    }
    job->Synchronize();
    EXPECT_EQ(TargetFiles(), ReadTree(Master(), {list}));
    // The committed list must be the master's byte for byte, not merely one with equal entries.
    EXPECT_EQ(ReadFile(Target() + "/" + list), ReadFile(Master() + "/" + list));
    EXPECT_FALSE(fs::exists(Target() + "/" + list + ".dirty"));
    // A second run finds nothing to do.
    Front->Messages.clear();
    job->Synchronize();
    auto info = Front->OfKind(mkInfo);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0],
              "Изменений не обнаружено при сихронизации \"" + Master() + "/\" => \"" + Target() + "/\"");
  }
}

// Every file and directory below Root with its modification time, so that a
// test sees any file a run wrote, touched or left.
std::map<std::string, std::int64_t> TreeTimes(const std::string& Root) {
  // Times are nanoseconds since the epoch; the long long factor keeps the product in 64 bits.
  // lstat takes a link's own time rather than that of what it names, and an entry that cannot be
  // examined is left out.
  std::map<std::string, std::int64_t> times;
  for (auto& e : fs::recursive_directory_iterator(Root)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    times[fs::relative(e.path(), Root).string()] = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
  }
  return times;
}

TEST_F(THashSyncTest, ANoOpOfEqualListTextsReportsAndWritesAsOneThatParses) {
  // The same no-op twice: once with the target's list byte-equal to the
  // master's (no parse), once with its lines ended by LF alone (parsed and
  // merged). Both must say and write exactly the same.
  for (std::string list : {"FileList.md5", "FileList.sfv", "FileList.csv"}) {
    SCOPED_TRACE(list);
    fs::remove_all(Master());
    fs::remove_all(Target());
    WriteTree(Master(), {{"a.txt", "abc"}, {"sub/b.txt", "bee"}, {"Sub2/c.bin", std::string(3000, 'x')}});
    {
      THashSync master(Front);
      master.ReadSettings(TStringList{"dir=" + Master(), "list=" + list});
      master.RebuildList();
    }
    auto job = MakeJob(list);
    job->Synchronize();
    const std::string listPath = Target() + "/" + list;
    const std::string committed = ReadFile(listPath);
    ASSERT_EQ(committed, ReadFile(Master() + "/" + list));

    // Runs the no-op once and returns everything the front was told, first by Synchronize and then
    // by a separate Compare. Equal says whether the two lists are expected to count as the same
    // text.
    auto run = [&](bool Equal) {
      auto before = TreeTimes(Target());
      auto masterBefore = TreeTimes(Master());
      Front->Messages.clear();
      Front->Requests.clear();
      job->Synchronize();
      // Folder times are part of the snapshot, so even a temporary file that was made and removed
      // again would show.
      EXPECT_EQ(TreeTimes(Target()), before);
      EXPECT_EQ(TreeTimes(Master()), masterBefore);
      EXPECT_TRUE(Front->Requests.empty());
      auto changes = job->Compare();
      EXPECT_TRUE(changes->Empty());
      EXPECT_EQ(job->ListsEqual(), Equal);
      // Compare was called directly, so the lists it left in the job are released here, after
      // ListsEqual has been asked.
      job->FreeLists();
      std::vector<std::pair<std::int32_t, std::string>> said;
      for (const auto& m : Front->Messages) said.emplace_back(m.Kind, m.Text);
      return said;
    };
    auto equal = run(true);
    std::string lf = committed;
    // Erases only the carriage return of each pair and leaves the line feed, so every pass removes
    // one pair and the loop ends.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    WriteFile(listPath, lf);
    auto parsed = run(false);
    // The differently ended list is accepted as it stands: a run without changes doesn't rewrite
    // it in the usual form.
    EXPECT_EQ(ReadFile(listPath), lf);
    EXPECT_EQ(equal, parsed);
    const std::string m = Master() + "/", t = Target() + "/";
    // The first five messages come from Synchronize. The last four are the stages of the extra
    // Compare, which gives no closing message about the result.
    std::vector<std::pair<std::int32_t, std::string>> expected = {
        {mkStage, "Синхронизация настроек источника..."},
        {mkStage, "Построение списка файлов источника..."},
        {mkStage, "Построение списка файлов цели..."},
        {mkStage, "Сравнение хэш-списков..."},
        {mkInfo, "Изменений не обнаружено при сихронизации \"" + m + "\" => \"" + t + "\""},
        {mkStage, "Синхронизация настроек источника..."},
        {mkStage, "Построение списка файлов источника..."},
        {mkStage, "Построение списка файлов цели..."},
        {mkStage, "Сравнение хэш-списков..."},
    };
    EXPECT_EQ(equal, expected);
  }
}

TEST_F(THashSyncTest, FreshListsAreTrustedWithoutReadingTheTrees) {
  WriteTree(Master(), {{"a.txt", "abc"}});
  auto job = MakeJob("FileList.md5");
  {
    THashSync master(Front);
    master.ReadSettings(TStringList{"dir=" + Master(), "list=FileList.md5"});
    master.RebuildList();
  }
  job->Synchronize();
  // Change the master's file behind the list's back: a run with fresh lists
  // does not look at the file, so it sees no change.
  WriteFile(Master() + "/a.txt", "xyz");
  Front->Messages.clear();
  job->Synchronize();
  EXPECT_TRUE(Front->OfKind(mkTrace).empty());
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
}

TEST_F(THashSyncTest, ResultLinesOfAddChangeAndDelete) {
  // Sizes differ, so the CSV comparison (no list file) sees the change
  // whatever the time stamps' granularity.
  WriteTree(Master(), {{"new/dir/a.txt", "abc"}, {"b.txt", "new!"}});
  WriteTree(Target(), {{"b.txt", "old"}, {"c.txt", "bye"}});
  // Write protection on the file to be changed is what puts "[SHR Reset]" into its result line
  // below.
  chmod((Target() + "/b.txt").c_str(), 0444);
  auto job = MakeJob("");
  job->Synchronize();
  auto ops = Front->OfKind(mkFileOp);
  std::string m = Master() + "/", t = Target() + "/";
  // The order is by path, b.txt, c.txt, new/dir/a.txt, not grouped by kind of operation.
  EXPECT_EQ(ops, (std::vector<std::string>{
                     "*File: \"" + m + "b.txt\" => \"" + t + "b.txt\" [SHR Reset]. Result: 1",
                     "-File: \"" + t + "c.txt\". Result: 1",
                     "+File: \"" + m + "new/dir/a.txt\" => \"" + t + "new/dir/a.txt\". Result: 1",
                 }));
  EXPECT_EQ(ReadFile(Target() + "/new/dir/a.txt"), "abc");
  // Three counts one change, one delete and one add; making the folders new and new/dir adds
  // nothing to it.
  EXPECT_EQ(Front->OfKind(mkInfo).back(),
            "Синхронизация \"" + m + "\" => \"" + t + "\" завершена. Изменено 3 файлов.");
}

TEST_F(THashSyncTest, CopyCarriesModeAndTime) {
  WriteFile(Master() + "/tool.sh", "#!/bin/sh\n");
  chmod((Master() + "/tool.sh").c_str(), 0750);
  // The first element is the access time, the second the modification time. The odd nanosecond
  // part shows up a copy that keeps only whole seconds.
  struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
  utimensat(AT_FDCWD, (Master() + "/tool.sh").c_str(), times, 0);
  auto job = MakeJob("");
  job->Synchronize();
  struct stat st;
  ASSERT_EQ(stat((Target() + "/tool.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(THashSyncTest, ReadOnlyTargetFailsWithoutForceCopyUnderPolicyOne) {
  WriteTree(Master(), {{"b.txt", "new!"}});
  WriteTree(Target(), {{"b.txt", "old"}});
  chmod((Target() + "/b.txt").c_str(), 0444);
  // ForceCopy=0 stops the job from lifting the write protection as it does in the test of the
  // result lines, and error=1 turns the failed copy into an exception.
  auto job = MakeJob("", {"ForceCopy=0", "error=1"});
  EXPECT_THROW(job->Synchronize(), EOSError);
  EXPECT_EQ(ReadFile(Target() + "/b.txt"), "old");
  // The lists are released on the way out of a failed run too.
  EXPECT_EQ(job->SourceList(), nullptr);
}

TEST_F(THashSyncTest, PolicyTwoMovesABlockingFileAsideAndTheNextLoadDeletesIt) {
  WriteTree(Master(), {{"a.txt", "abc"}});
  auto job = MakeJob("");
  TStringList changes;
  changes.Add("a.txt", foAdd);
  job->PrepareSource();
  // The file appears after the change list was made, so the list still says "add" for a name that
  // is now taken.
  WriteFile(Target() + "/a.txt", "in the way");
  EXPECT_EQ(job->ApplyChanges(changes, 0), 1);
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
  EXPECT_EQ(ReadFile(Target() + "/a.txt.bak"), "in the way");
  // The backup is remembered by its path relative to the target. FlushSettings stores that in the
  // descriptor, which is how the second job learns what to delete when it loads.
  EXPECT_EQ(job->PendingDeletes(), "a.txt.bak");
  job->FlushSettings();
  THashSync again(Front);
  again.LoadDescriptor(Target() + "/job.ini");
  EXPECT_FALSE(fs::exists(Target() + "/a.txt.bak"));
}

TEST_F(THashSyncTest, PolicyZeroGoesOnAfterAFailureAndKeepsTheList) {
  // "x" is a file in the master and a directory in the target that holds a
  // file the filter excludes: the copy cannot replace the directory.
  WriteTree(Master(), {{"a.txt", "abc"}, {"x", "file"}, {"z.txt", "zed"}});
  WriteTree(Target(), {{"x/inner.txt", "dir"}, {"x/keep.local", "the user's own"}});
  auto job = MakeJob("FileList.md5", {"error=0", "exmask=*.local"});
  WriteFile(Target() + "/FileList.md5", "");
  // Stores a list of the target as it is before the run, so there is a real list for the failed
  // run to keep.
  job->RebuildList();
  std::string listBefore = ReadFile(Target() + "/FileList.md5");
  job->Synchronize();
  EXPECT_EQ(job->FailedCount(), 1);
  EXPECT_EQ(ReadFile(Target() + "/FileList.md5"), listBefore);
  EXPECT_TRUE(fs::exists(Target() + "/FileList.md5.dirty"));
  // Of four operations three succeed: x/inner.txt is deleted and a.txt and z.txt are added. Only
  // the add of "x" fails, because x/keep.local still holds the directory.
  EXPECT_EQ(Front->OfKind(mkInfo).back(),
            "Синхронизация \"" + Master() + "/\" => \"" + Target() + "/\" завершена. Изменено 3 файлов.");
  EXPECT_EQ(Front->OfKind(2).size(), 1u);
  // The marker makes the next run scan the target instead of trusting the
  // old list; once the obstacle is gone the run converges.
  fs::remove_all(Target() + "/x");
  // The target no longer matches its stored list here, since "x" was removed by hand and the first
  // run's copies were never listed. Only a scan can see the real state.
  job->Synchronize();
  EXPECT_EQ(job->FailedCount(), 0);
  EXPECT_EQ(TargetFiles(), ReadTree(Master()));
  EXPECT_FALSE(fs::exists(Target() + "/FileList.md5.dirty"));
}

TEST_F(THashSyncTest, DeclinedConfirmationTouchesNothing) {
  WriteTree(Master(), {{"a.txt", "abc"}});
  WriteTree(Target(), {{"b.txt", "keep"}});
  auto job = MakeJob("");
  job->Settings().SetValue("note", "changed");
  // Marks the settings as changed, so the flush has a reason to write the note even though the run
  // is declined.
  job->SetModified(true);
  Front->Answer = false;
  job->Synchronize();
  EXPECT_EQ(TargetFiles(), (TreeFiles{{"b.txt", "keep"}}));
  EXPECT_NE(ReadFile(Target() + "/job.ini").find("note=changed"), std::string::npos)
      << "the settings are flushed";
  EXPECT_TRUE(Front->OfKind(mkInfo).empty());
  ASSERT_EQ(Front->Requests.size(), 1u);
  // The question carries the whole change list followed by the counts: a.txt would be added, b.txt
  // deleted, and nothing is unchanged or changed.
  EXPECT_EQ(Front->Requests[0],
            "Синхронизация файлов\n+a.txt\r\n-b.txt\r\n\r\n"
            "Неизменно: 0; Добавлено: 1; Удалено: 1; Изменено: 0");
}

TEST_F(THashSyncTest, PathsLeadingOutOfTheTargetAreRefused) {
  WriteFile(Dir / "outside.txt", "precious");
  WriteFile(Master() + "/a.txt", "abc");
  // The first three paths all lead to the planted file: "sub\..\..\outside.txt" enters sub,
  // returns to the target and then leaves it. Absolute paths are refused in both slash forms, and
  // so is an empty path, which names no file.
  const struct {
    const char* Path;
    int Code;
  } rows[] = {{"..\\outside.txt", foDelete},       {"../outside.txt", foChange},
              {"sub\\..\\..\\outside.txt", foAdd}, {"\\etc\\passwd", foDelete},
              {"/etc/passwd", foChange},           {"", foAdd}};
  for (const auto& row : rows) {
    auto job = MakeJob("", {"error=0"});
    job->PrepareSource();
    // Drops what loading and preparing said, so the counts below cover this one operation.
    Front->Messages.clear();
    EXPECT_FALSE(job->ApplyOperation(row.Path, row.Code)) << row.Path;
    auto ops = Front->OfKind(mkFileOp);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_TRUE(ops[0].ends_with(". Result: 0")) << ops[0];
    ASSERT_EQ(Front->OfKind(2).size(), 1u);
    // The message repeats the path exactly as it was given, with its own slashes.
    EXPECT_EQ(Front->OfKind(2)[0],
              std::string("Путь \"") + row.Path + "\" ведет за пределы каталога назначения");
  }
  EXPECT_EQ(ReadFile(Dir / "outside.txt"), "precious");
  auto job = MakeJob("", {"error=1"});
  job->PrepareSource();
  // Under policy 1 the same refusal arrives as an exception instead of a false result.
  EXPECT_THROW(job->ApplyOperation("..\\outside.txt", foDelete), Exception);
  EXPECT_EQ(ReadFile(Dir / "outside.txt"), "precious");
}

// A tree planted with links: sub leads out to a folder beside the target,
// ro.txt names a write-protected file there. Nothing outside may change.
class THashSyncLinkTest : public THashSyncTest {
 protected:
  // The base SetUp goes first because it makes the target folder the links are put into. Before is
  // taken last, once the outside folder is complete.
  void SetUp() override {
    THashSyncTest::SetUp();
    WriteTree(
        Outside(),
        {{"precious.txt", "keep me"}, {"file.txt", "outside"}, {"x.bak", "not ours"}, {"ro.txt", "ro"}});
    chmod((Outside() + "/ro.txt").c_str(), 0444);
    fs::create_symlink(Outside(), Target() + "/sub");
    fs::create_symlink(Outside() + "/ro.txt", Target() + "/ro.txt");
    Before = ReadTree(Outside());
  }

  std::string Outside() const { return Dir / "outside"; }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadTree(Outside()), Before);
    struct stat st;
    ASSERT_EQ(stat((Outside() + "/ro.txt").c_str(), &st), 0);
    // The mode is checked apart from the tree comparison, because lifting the write protection
    // through the link would leave the contents equal.
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "the mode of what a link names";
  }

  TreeFiles Before;
};

TEST_F(THashSyncLinkTest, ASyncNeitherWritesNorDeletesThroughALinkThatLeadsOut) {
  // Both sub/ paths would land in the outside folder. ro.txt lies in the target itself and only
  // names something outside, so it may be replaced while the other two must fail.
  WriteTree(Master(), {{"sub/file.txt", "master"}, {"sub/new.txt", "new"}, {"ro.txt", "master ro"}});
  auto job = MakeJob("", {"error=0"});
  job->Synchronize();
  ExpectOutsideUntouched();
  // The link at ro.txt is replaced as a link; what it named is untouched.
  EXPECT_FALSE(fs::is_symlink(Target() + "/ro.txt"));
  EXPECT_EQ(ReadFile(Target() + "/ro.txt"), "master ro");
  for (const auto& line : Front->OfKind(mkFileOp)) {
    if (line.find("/sub/") == std::string::npos) continue;
    EXPECT_TRUE(line.ends_with(". Result: 0")) << line;
  }
  auto errors = Front->OfKind(2);
  ASSERT_FALSE(errors.empty());
  // Every error has to give the link as its reason, so a failure from some other cause cannot pass
  // for the refusal.
  for (const auto& e : errors)
    EXPECT_NE(e.find("ведет по ссылке за пределы каталога назначения"), std::string::npos) << e;
}

TEST_F(THashSyncLinkTest, EveryPolicyRefusesThePathAndNoBackupIsMadeOutside) {
  WriteFile(Master() + "/sub/file.txt", "master");
  for (const char* policy : {"error=0", "error=1", "error=2"}) {
    SCOPED_TRACE(policy);
    auto job = MakeJob("", {policy});
    job->PrepareSource();
    for (int code : {foAdd, foChange, foDelete}) {
      // Policy 0 reports the refusal and returns false; the other two throw for the same path.
      if (std::string(policy) == "error=0") {
        EXPECT_FALSE(job->ApplyOperation("sub\\file.txt", code));
      } else {
        EXPECT_THROW(job->ApplyOperation("sub\\file.txt", code), Exception);
      }
    }
    EXPECT_EQ(job->PendingDeletes(), "");
  }
  ExpectOutsideUntouched();
}

TEST_F(THashSyncLinkTest, PendingDeletionsDoNotFollowALinkOut) {
  // Loading the descriptor is what carries out pending deletions, so making the job is the whole
  // action. Following the link would delete outside/x.bak.
  MakeJob("", {"del=sub\\x.bak"});
  ExpectOutsideUntouched();
}

TEST_F(THashSyncLinkTest, ALinkAtTheMarkersNameCreatesNothingOutside) {
  fs::remove(Target() + "/sub");
  WriteTree(Master(), {{"a.txt", "a"}});
  auto job = MakeJob("FileList.md5", {"error=0"});
  job->Synchronize();  // the target's list is stored and trusted from now on
  WriteFile(Master() + "/b.txt", "b");
  // The link dangles: made.txt doesn't exist, so opening the marker for creation while following
  // links would create it outside the target.
  fs::create_symlink(Outside() + "/made.txt", Target() + "/FileList.md5.dirty");
  // Failing to set the marker ends the run even under policy 0. Going on without it would leave
  // nothing to tell the next run that the list may be stale.
  EXPECT_THROW(job->Synchronize(), EOSError);
  EXPECT_FALSE(fs::exists(Outside() + "/made.txt"));
  ExpectOutsideUntouched();
}

TEST_F(THashSyncLinkTest, TheScanRemovesOnlyTheTargetsOwnTemporaryFiles) {
  // Written after SetUp took its snapshot, so this test checks the one file instead of comparing
  // the outside folder with Before.
  WriteFile(Outside() + "/.orvex-tmp-1-2-3", "someone else's");
  WriteFile(Target() + "/.orvex-tmp-4-5-6", "a killed run's");
  WriteFile(Master() + "/a.txt", "a");
  auto job = MakeJob("", {"error=0", "maxdelete=100%"});
  job->Synchronize();
  EXPECT_EQ(ReadFile(Outside() + "/.orvex-tmp-1-2-3"), "someone else's");
  EXPECT_FALSE(fs::exists(Target() + "/.orvex-tmp-4-5-6"));
}

TEST_F(THashSyncLinkTest, LinksThatStayInsideStayUsable) {
  WriteTree(Master(), {{"rel/a.txt", "a"}, {"abs/b.txt", "b"}, {"real/deep/up/c.txt", "c"}});
  fs::create_directories(Target() + "/real/deep");
  // Three kinds of link that resolve inside the target: a relative one, an absolute one, and one
  // that climbs. "../../real" is read from real/deep, so it goes up to the target and back into
  // real.
  fs::create_symlink("real", Target() + "/rel");
  fs::create_symlink(Target() + "/real", Target() + "/abs");
  fs::create_symlink("../../real", Target() + "/real/deep/up");
  auto job = MakeJob("", {"error=1"});
  job->PrepareSource();
  EXPECT_TRUE(job->ApplyOperation("rel\\a.txt", foAdd));
  EXPECT_TRUE(job->ApplyOperation("abs\\b.txt", foAdd));
  // real/deep/up is the same folder as real, so the file ends up as real/c.txt.
  EXPECT_TRUE(job->ApplyOperation("real\\deep\\up\\c.txt", foAdd));
  EXPECT_EQ(ReadFile(Target() + "/real/a.txt"), "a");
  EXPECT_EQ(ReadFile(Target() + "/real/b.txt"), "b");
  EXPECT_EQ(ReadFile(Target() + "/real/c.txt"), "c");
  // Deleting works through an inside link as well and removes the file in the folder the link
  // names.
  EXPECT_TRUE(job->ApplyOperation("rel\\a.txt", foDelete));
  EXPECT_FALSE(fs::exists(Target() + "/real/a.txt"));
}

TEST_F(THashSyncTest, TheJobsOwnFilesAreNeverOperatedOn) {
  // The link points at the target itself, so self\job.ini is another way to reach the descriptor.
  // Comparing path texts alone would not recognise it.
  fs::create_symlink(".", Target() + "/self");
  const std::vector<std::string> own = {"job.ini", "FileList.md5", "FileList.md5.dirty", ".orvex-tmp-1-2-3",
                                        "sub/.orvex-tmp-4"};
  for (const auto& rel : own) {
    // job.ini is skipped because MakeJob writes the real descriptor there. The other names get a
    // known text, so any write to them can be seen.
    if (rel != "job.ini") WriteFile(Target() + "/" + rel, "ours");
    WriteFile(Master() + "/" + rel, "theirs");
  }
  WriteFile(Master() + "/self/job.ini", "theirs");
  const struct {
    const char* Path;
    int Code;
  } rows[] = {{"job.ini", foChange},
              {"job.ini", foAdd},
              {"job.ini", foDelete},
              {".\\job.ini", foChange},
              {"self\\job.ini", foChange},
              {"FileList.md5", foChange},
              {"FileList.md5.dirty", foDelete},
              {".orvex-tmp-1-2-3", foAdd},
              {"sub\\.orvex-tmp-4", foDelete}};
  for (const auto& row : rows) {
    auto job = MakeJob("FileList.md5", {"error=0"});
    // Read before PrepareSource and the operation, so a change made by either would show.
    const std::string descriptor = ReadFile(Target() + "/job.ini");
    job->PrepareSource();
    Front->Messages.clear();
    EXPECT_FALSE(job->ApplyOperation(row.Path, row.Code)) << row.Path;
    EXPECT_EQ(ReadFile(Target() + "/job.ini"), descriptor) << row.Path;
    ASSERT_EQ(Front->OfKind(2).size(), 1u) << row.Path;
    EXPECT_EQ(Front->OfKind(2)[0],
              std::string("Путь \"") + row.Path + "\" указывает на служебный файл задания");
  }
  for (const auto& rel : own) {
    // The descriptor was rewritten by each MakeJob and has been compared inside the loop already.
    if (rel == "job.ini") continue;
    EXPECT_EQ(ReadFile(Target() + "/" + rel), "ours") << rel;
  }
}

TEST_F(THashSyncTest, AMastersStoredListNamingTheDescriptorCannotReplaceIt) {
  const std::string served = "[source]\r\ndir=/srv/other\r\n";
  WriteTree(Master(), {{"a.txt", "abc"}, {"job.ini", served}});
  {
    // The master's list names a file called like the target's descriptor.
    THashSync master(Front);
    // This job has no descriptor of its own, so job.ini is an ordinary file to it and gets into
    // the list.
    master.ReadSettings(TStringList{"dir=" + Master(), "list=FileList.md5"});
    master.RebuildList();
  }
  auto job = MakeJob("FileList.md5");
  EXPECT_THROW(job->Synchronize(), Exception);
  // a.txt comes before job.ini in the list and was already copied when the refusal stopped the
  // run.
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
  EXPECT_NE(ReadFile(Target() + "/job.ini"), served);
  EXPECT_EQ(Front->OfKind(mkFileOp).back(),
            "+File: \"" + Master() + "/job.ini\" => \"" + Target() + "/job.ini\". Result: 0");
}

TEST_F(THashSyncTest, TheMastersStoredListPassesThroughTheJobsFilter) {
  // In each row the filter leaves the file out for a different reason: its mask, its folder's
  // name, its path, not matching the wanted mask, or lying in a subfolder of a job that doesn't
  // recurse.
  const struct {
    const char* Filter;
    const char* Excluded;  // a file the master's list names and the filter leaves out
  } rows[] = {{"exmask=*.local", "x.local"},
              {"exdir=local", "local/x.txt"},
              {"expath=keep\\*", "keep/x.txt"},
              {"inmask=*.txt", "x.local"},
              {"recurse=0", "sub/x.txt"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Filter);
    fs::remove_all(Master());
    fs::remove_all(Target());
    WriteTree(Master(), {{"a.txt", "abc"}, {row.Excluded, "master's"}});
    {
      THashSync master(Front);
      master.ReadSettings(TStringList{"dir=" + Master(), "list=FileList.md5"});
      master.RebuildList();
    }
    // The target's copy has other content than the master's, so taking the list without the filter
    // would report a change and overwrite it.
    WriteTree(Target(), {{row.Excluded, "the user's own"}});
    for (int run = 0; run < 2; ++run) {  // the second run reads the committed list back
      auto job = MakeJob("FileList.md5", {row.Filter});
      job->Synchronize();
      EXPECT_EQ(job->FailedCount(), 0);
      EXPECT_EQ(ReadFile(Target() + "/" + row.Excluded), "the user's own");
      // A backup here would mean the job had treated the user's file as an obstacle and moved it
      // away.
      EXPECT_FALSE(fs::exists(Target() + "/" + row.Excluded + ".bak"));
      EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
    }
  }
}

TEST_F(THashSyncTest, AMasterFileRewrittenDuringItsCopyFailsTheOperation) {
  WriteTree(Master(), {{"a.txt", std::string(50000, 'a')}, {"b.txt", "bee"}});
  WriteTree(Target(), {{"a.txt", "old"}});
  // The hook rewrites the source while it is being copied, each time a.txt is copied. The
  // replacement is far shorter than the 50000 bytes the copy began with.
  SetCopyContentHook([](const std::string& Source) {
    if (Source.ends_with("/a.txt")) WriteFile(Source, "rewritten meanwhile");
  });
  for (const char* policy : {"error=0", "error=2"}) {
    SCOPED_TRACE(policy);
    auto job = MakeJob("FileList.md5", {policy});
    Front->Messages.clear();
    const std::string text = "Файл \"" + Master() + "/a.txt\" изменился во время копирования";
    if (std::string(policy) == "error=0") {
      // Policy 0 goes on past the changed file, so b.txt is still handled and exactly one failure
      // is counted.
      job->Synchronize();
      EXPECT_EQ(job->FailedCount(), 1);
      EXPECT_EQ(Front->OfKind(2), std::vector<std::string>{text});
    } else {
      try {
        job->Synchronize();
        ADD_FAILURE() << "the run should stop";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), text);
      }
    }
    EXPECT_EQ(ReadFile(Target() + "/a.txt"), "old");
    EXPECT_FALSE(fs::exists(Target() + "/a.txt.bak")) << "moving the target aside would not help";
    EXPECT_TRUE(fs::exists(Target() + "/FileList.md5.dirty")) << "the list is not committed";
    // Puts the long content back, so the second policy starts from the same master.
    WriteFile(Master() + "/a.txt", std::string(50000, 'a'));
  }
  // The hook is set through a free function and not tied to a job, so leaving it would rewrite any
  // later test's a.txt in the middle of a copy.
  SetCopyContentHook(nullptr);
}

TEST_F(THashSyncTest, AMastersListWithAnOverlongLineIsRefusedNamingTheLine) {
  WriteTree(Master(), {{"a.txt", "abc"}});
  std::string digest(32, '0');
  // Two ordinary lines come first, then one of 32 + 2 + 200000 bytes, well over the limit of
  // 65536. The error has to count lines from 1 to call it the third.
  WriteFile(Master() + "/FileList.md5", digest + " *a.txt\r\n" + digest + " *b.txt\r\n" + digest + " *" +
                                            std::string(200000, 'x') + "\r\n");
  auto job = MakeJob("FileList.md5");
  try {
    job->Synchronize();
    ADD_FAILURE() << "the list should be refused";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "Строка 3 списка \"" + Master() + "/FileList.md5\" длиннее 65536 байт: список недействителен");
  }
  // The good first line isn't used either: one overlong line makes the whole list invalid.
  EXPECT_FALSE(fs::exists(Target() + "/a.txt"));
}

TEST_F(THashSyncTest, AReplacedTargetFolderIsWrittenOnTheNextRun) {
  WriteTree(Master(), {{"a.txt", "abc"}});
  auto job = MakeJob("");
  job->Synchronize();
  // The same job object lives on while its path comes to name a different folder. A job that kept
  // using a handle to the old one would write into old-target and leave the new folder empty.
  fs::rename(Target(), Dir / "old-target");
  fs::create_directories(Target());
  WriteFile(Target() + "/job.ini", ReadFile(Dir / "old-target/job.ini"));
  job->Synchronize();
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
}

// A file of the master where the target has a directory, and the reverse:
// the deletes go first and the file takes the emptied place, under every
// policy, at the first run. A directory that still holds what the job may
// not delete stays as it is (never moved aside as a backup), and the add
// fails.
TEST_F(THashSyncTest, AFileAndADirectoryOfOneNameSwapPlaces) {
  for (const char* policy : {"error=0", "error=1", "error=2"}) {
    SCOPED_TRACE(policy);
    fs::remove_all(Master());
    fs::remove_all(Target());
    // "x" and "deep" are files here and directories in the target, while "d" is the reverse. For
    // "deep" three nested folders have to go before the file can take the name.
    WriteTree(Master(), {{"x", "file"}, {"d/f.txt", "in d"}, {"deep", "file"}});
    WriteTree(Target(), {{"x/inner.txt", "in x"}, {"d", "file"}, {"deep/a/b/c.txt", "deep"}});
    auto job = MakeJob("FileList.md5", {policy});
    job->Synchronize();
    EXPECT_EQ(job->FailedCount(), 0);
    EXPECT_EQ(TargetFiles(), ReadTree(Master()));
    Front->Messages.clear();
    job->Synchronize();
    // A second run with nothing to do shows that the committed list describes the swapped tree.
    EXPECT_TRUE(Front->OfKind(mkFileOp).empty());
  }
  for (const char* policy : {"error=0", "error=1", "error=2"}) {
    SCOPED_TRACE(std::string(policy) + ", a directory holding an excluded file");
    fs::remove_all(Master());
    fs::remove_all(Target());
    WriteTree(Master(), {{"x", "file"}});
    WriteTree(Target(), {{"x/inner.txt", "in x"}, {"x/keep.local", "the user's own"}});
    auto job = MakeJob("FileList.md5", {policy, "exmask=*.local"});
    if (std::string(policy) == "error=0") {
      job->Synchronize();
      EXPECT_EQ(job->FailedCount(), 1);
    } else {
      // Policies 1 and 2 both stop at the add that cannot be made. Policy 2 would move a blocking
      // file aside, but doesn't do so with a directory.
      EXPECT_THROW(job->Synchronize(), Exception);
    }
    EXPECT_EQ(ReadFile(Target() + "/x/keep.local"), "the user's own");
    EXPECT_FALSE(fs::exists(Target() + "/x.bak"));
  }
}

// A hand-written .sfv descriptor in a target that holds files is no list of
// them: with no entries it is not trusted, the target is scanned, and the
// descriptor becomes the target's list.
TEST_F(THashSyncTest, AnSfvDescriptorWithoutEntriesIsNoListOfItsTarget) {
  WriteTree(Master(), {{"a.txt", "abc"}, {"b.txt", "new"}, {"c.txt", "sea"}});
  WriteTree(Target(), {{"a.txt", "abc"}, {"b.txt", "old"}});
  // Settings in an .sfv descriptor sit in its comment lines, here "$master". There are no entries,
  // although the folder holds two files.
  WriteFile(Target() + "/job.sfv", "; Generated by Orvex 2010 utility\r\n; $master=" + Master() + "\r\n");
  auto job = std::make_unique<THashSync>(Front);
  job->LoadDescriptor(Target() + "/job.sfv");
  job->Synchronize();
  EXPECT_EQ(job->FailedCount(), 0);
  EXPECT_EQ(ReadTree(Target(), {"job.sfv"}), ReadTree(Master()));
  std::string descriptor = ReadFile(Target() + "/job.sfv");
  // 352441C2 is the CRC-32 of "abc", so the entry describes the real content of a.txt.
  EXPECT_NE(descriptor.find("a.txt 352441C2"), std::string::npos) << descriptor;
  // Writing the entries must keep the setting lines: without "$master" the next load would not
  // know its source.
  EXPECT_NE(descriptor.find("; $master="), std::string::npos) << descriptor;
  Front->Messages.clear();
  job->Synchronize();
  EXPECT_TRUE(Front->OfKind(mkFileOp).empty());
}

TEST_F(THashSyncTest, DeletingAGoneFileSucceeds) {
  auto job = MakeJob("");
  job->PrepareSource();
  // The file being gone is the result a delete asks for, so it counts as done even though the
  // folder "no" never existed.
  EXPECT_TRUE(job->ApplyOperation("no\\such.txt", foDelete));
  EXPECT_EQ(Front->OfKind(mkFileOp).back(), "-File: \"" + Target() + "/no/such.txt\". Result: 1");
}

TEST_F(THashSyncTest, FailureWhileBuildingTheTargetListFreesEverything) {
  auto job = MakeJob("");
  job->Settings().SetValue("dir", Dir / "missing");
  // Reading the settings again makes the job take over the changed "dir" before Compare uses it.
  job->ReadSettings(job->Settings());
  try {
    job->Compare();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Директория \"" + (Dir / "missing") + "\" не существует");
  }
  // The source is listed before the target, so at the point of failure there was already something
  // to release. All three pointers must be null again.
  EXPECT_EQ(job->SourceList(), nullptr);
  EXPECT_EQ(job->TargetList(), nullptr);
  EXPECT_EQ(job->SourceLines(), nullptr);
}

TEST_F(THashSyncTest, MissingOrEmptyMasterIsReported) {
  for (std::string master : {std::string(), Dir / "nowhere"}) {
    auto job = MakeJob("");
    job->Settings().SetValue("master", master);
    // A path is shown with a slash at its end, but an empty master stays empty and must not turn
    // into "/".
    std::string shown = master.empty() ? master : master + "/";
    try {
      job->Synchronize();
      FAIL() << "no error for " << master;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Исходный каталог \"" + shown + "\" не существует");
    }
  }
}

TEST_F(THashSyncTest, ZeroListLiveScansAlwaysAndStoresNothing) {
  WriteTree(Master(), {{"a.txt", "abc"}});
  auto job = MakeJob("FileList.md5", {"listlive=0"});
  job->Synchronize();
  EXPECT_FALSE(fs::exists(Target() + "/FileList.md5"));
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
  // RebuildList writes the list in spite of listlive=0, which sets up the second half: a target
  // that now has a list standing in it.
  job->RebuildList();  // asked for by the user: written
  EXPECT_TRUE(fs::exists(Target() + "/FileList.md5"));
  // A list that stands there is kept up to date by a clean run: left as it
  // was, with no stale-list marker beside it, a job that takes this target as
  // its master would trust a list of the tree before the run.
  WriteTree(Master(), {{"b.txt", "bee"}});
  auto next = MakeJob("FileList.md5", {"listlive=0"});
  next->Synchronize();
  EXPECT_NE(ReadFile(Target() + "/FileList.md5").find("b.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(Target() + "/FileList.md5.dirty"));
}

TEST_F(THashSyncTest, AKilledRunsMarkerGoesAtTheNextRunThatFindsNothingToDo) {
  WriteTree(Master(), {{"a.txt", "abc"}});
  // The trees are equal, so the run has no change to apply and the marker must be cleared on the
  // path that finds nothing to do.
  WriteTree(Target(), {{"a.txt", "abc"}, {"FileList.md5.dirty", ""}});
  auto job = MakeJob("FileList.md5", {"listlive=0"});
  job->Synchronize();
  EXPECT_FALSE(fs::exists(Target() + "/FileList.md5.dirty"));
  EXPECT_FALSE(fs::exists(Target() + "/FileList.md5")) << "listlive=0 stores no new list";
}

TEST_F(THashSyncTest, CheckListFindsNewFilesOnlyWhenAsked) {
  WriteTree(Target(), {{"a.txt", "abc"}, {"b.txt", "bee"}});
  auto job = MakeJob("FileList.md5");
  job->RebuildList();
  WriteFile(Target() + "/new.txt", "new");
  WriteFile(Target() + "/a.txt", "changed");
  fs::remove(Target() + "/b.txt");
  int count = 0;
  auto plain = job->CheckList(false, count);
  EXPECT_EQ(count, 2);
  // Both listed files differ, one changed and one gone, so none counts as unchanged. new.txt is
  // not in the list and goes unmentioned until the full check looks for it.
  EXPECT_EQ(ChangeSummary(*plain, count),
            "*a.txt\r\n-b.txt\r\n\r\nНеизменно: 0; Добавлено: 0; Удалено: 1; Изменено: 1");
  auto full = job->CheckList(true, count);
  EXPECT_EQ(ChangeSummary(*full, count),
            "*a.txt\r\n-b.txt\r\n+new.txt\r\n\r\nНеизменно: 0; Добавлено: 1; Удалено: 1; Изменено: 1");
}

TEST_F(THashSyncTest, CheckWithoutListNameFails) {
  // Without a list name there is nothing to check the tree against, so the call has to fail rather
  // than report every file as fine or new.
  auto job = MakeJob("");
  int count = 0;
  try {
    job->CheckList(false, count);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Пустое имя списка файлов");
  }
}

TEST_F(THashSyncTest, MastersDescriptorWithHigherPriorityUpdatesTheSettings) {
  // The master's descriptor offers a filter the job should adopt and a "master" value it must not.
  WriteFile(Master() + "/job.ini", "[source]\r\nexmask=*.log\r\nmaster=/wrong\r\n");
  WriteTree(Master(), {{"a.txt", "abc"}, {"b.log", "log"}});
  auto job = MakeJob("");
  job->Synchronize();
  EXPECT_EQ(job->Settings().Values("exmask"), "*.log");
  // The job's own "master" survives the update; taking the other value would send the next run to
  // /wrong.
  EXPECT_EQ(job->Settings().Values("master"), Master());
  // The new mask applies in the same run that fetched it, so b.log is not copied even once.
  EXPECT_FALSE(fs::exists(Target() + "/b.log"));
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
  auto notes = Front->OfKind(4);
  EXPECT_NE(std::find(notes.begin(), notes.end(), "Сервер обновил параметры синхронизации"), notes.end());
}

TEST_F(THashSyncTest, ScansRemoveTheTargetsLeftoverTemporaryFilesOnly) {
  WriteTree(Master(), {{"a.txt", "abc"}, {"sub/.orvex-tmp-1-2", "someone else's copy in progress"}});
  WriteTree(Target(), {{".orvex-tmp-9-9", "left by a killed run"}, {"sub/.orvex-tmp-8-8", "too"}});
  auto job = MakeJob("");
  job->Synchronize();
  // The master's temporary file doesn't reach the target, and the two left in the target are gone,
  // including the one in a subfolder.
  EXPECT_EQ(TargetFiles(), (TreeFiles{{"a.txt", "abc"}}));
  EXPECT_TRUE(fs::exists(Master() + "/sub/.orvex-tmp-1-2"));
}

// A killed run's temporary copy of the list lies in the list's folder,
// also when the walk does not go there; the next scan removes it, and no
// other file of that folder.
TEST_F(THashSyncTest, ScansRemoveTheListsLeftoverTemporaryFileOutsideTheWalk) {
  for (const char* filter : {"recurse=0", "exdir=lists", "expath=lists"}) {
    SCOPED_TRACE(filter);
    fs::remove_all(Master());
    fs::remove_all(Target());
    WriteTree(Master(), {{"a.txt", "abc"}});
    WriteTree(Target(),
              {{"lists/.orvex-tmp-7-7", "a list half written"}, {"lists/notes.txt", "the user's own"}});
    // The marker forces a scan of the target, and it is the scan that clears leftovers.
    WriteFile(Target() + "/lists/files.md5.dirty", "");
    auto job = MakeJob("lists/files.md5", {filter});
    job->Synchronize();
    EXPECT_EQ(job->FailedCount(), 0);
    EXPECT_FALSE(fs::exists(Target() + "/lists/.orvex-tmp-7-7"));
    // The user's file shares the folder with the list and is outside the walk, so the cleanup must
    // pick files by their temporary name.
    EXPECT_EQ(ReadFile(Target() + "/lists/notes.txt"), "the user's own");
    EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
  }
}

TEST_F(THashSyncTest, AMarkedMasterListIsNotTrusted) {
  // The master is itself the target of another job whose apply has not
  // finished: its list may be wrong, so the master is scanned.
  WriteTree(Master(), {{"a.txt", "abc"}, {"b.txt", "bee"}});
  {
    THashSync master(Front);
    master.ReadSettings(TStringList{"dir=" + Master(), "list=FileList.md5"});
    master.RebuildList();
  }
  // c.txt is newer than the stored list, so it reaches the target only if the master is scanned.
  WriteFile(Master() + "/c.txt", "new");
  WriteFile(Master() + "/FileList.md5.dirty", "");
  auto job = MakeJob("FileList.md5");
  job->Synchronize();
  EXPECT_EQ(ReadFile(Target() + "/c.txt"), "new");
  EXPECT_FALSE(fs::exists(Target() + "/FileList.md5.dirty"));
  EXPECT_TRUE(fs::exists(Master() + "/FileList.md5.dirty")) << "the master's marker is not ours";
}

// Ten target files, six of them in the master with one new one: a sync
// deletes four.
class TDeleteGuardTest : public THashSyncTest {
 protected:
  void SetUp() override {
    THashSyncTest::SetUp();
    // The target has f0 to f9 and the master f0 to f5 with the same content, so f6 to f9 are the
    // four deletes and nothing is changed.
    for (int i = 0; i < 10; ++i) WriteFile(Target() + "/f" + std::to_string(i), "x");
    for (int i = 0; i < 6; ++i) WriteFile(Master() + "/f" + std::to_string(i), "x");
    WriteFile(Master() + "/new.txt", "new");
    Before = TargetFiles();
  }
  TreeFiles Before;
};

TEST_F(TDeleteGuardTest, MaxDeleteByCountAndByShare) {
  struct Row {
    const char* MaxDelete;
    bool Refused;
  } rows[] = {{"", false}, {"3", true}, {"4", false}, {"30%", true}, {"40%", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.MaxDelete);
    fs::remove_all(Target());
    // An allowed run changes the target, so every row begins by restoring it.
    WriteTree(Target(), Before);
    Front->Requests.clear();
    Front->Messages.clear();
    auto job = MakeJob("", {std::string("maxdelete=") + row.MaxDelete});
    if (!row.Refused) {
      job->Synchronize();
      EXPECT_EQ(TargetFiles(), ReadTree(Master()));
      continue;
    }
    try {
      job->Synchronize();
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Синхронизация удалила бы 4 файлов из 10, больше допустимого (maxdelete=" +
                                 std::string(row.MaxDelete) + ")");
    }
    EXPECT_EQ(TargetFiles(), Before) << "nothing changed";
    EXPECT_TRUE(Front->Requests.empty()) << "a batch front is not asked";
    EXPECT_TRUE(Front->OfKind(mkFileOp).empty());
  }
}

TEST_F(TDeleteGuardTest, AnEmptyMasterIsRefusedUnlessMaxDeleteIsGiven) {
  fs::remove_all(Master());
  fs::create_directories(Master());
  auto job = MakeJob("");
  try {
    job->Synchronize();
    ADD_FAILURE() << "not refused";
  } catch (const Exception& e) {
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // message begins and leaves the rest free.
    EXPECT_EQ(e.Message().rfind("Список файлов источника пуст, а в цели 10 файлов", 0), 0u) << e.Message();
  }
  EXPECT_EQ(TargetFiles(), Before);
  // Said on purpose: the target follows its empty master.
  job = MakeJob("", {"maxdelete=100%"});
  job->Synchronize();
  EXPECT_TRUE(TargetFiles().empty());
}

TEST_F(TDeleteGuardTest, AFrontThatAsksNamesTheNumberAndAsksOnceMore) {
  Front->Asks = true;
  auto job = MakeJob("", {"maxdelete=1"});
  // The first answer accepts the usual question and the second declines the extra one about the
  // limit.
  Front->Answers = {true, false};
  // With a front that asks, going over the limit is a question and not an error, so declining ends
  // the run without an exception.
  EXPECT_NO_THROW(job->Synchronize());
  ASSERT_EQ(Front->Requests.size(), 2u);
  const std::string why = "Синхронизация удалила бы 4 файлов из 10, больше допустимого (maxdelete=1)";
  EXPECT_NE(Front->Requests[0].find(why), std::string::npos) << Front->Requests[0];
  EXPECT_NE(Front->Requests[1].find(why), std::string::npos) << Front->Requests[1];
  EXPECT_EQ(TargetFiles(), Before) << "declined the second time: nothing changed";
  Front->Requests.clear();
  // The same job can run again after a decline. It asks both questions afresh, and this time the
  // deletes are carried out.
  job->Synchronize();
  EXPECT_EQ(Front->Requests.size(), 2u);
  EXPECT_EQ(TargetFiles(), ReadTree(Master()));
}

TEST_F(TDeleteGuardTest, RunSettingsOverrideTheDescriptorAndAreNotWrittenBack) {
  auto job = MakeJob("", {"maxdelete=1"});
  // Four deletes would be refused under the descriptor's limit of 1 and pass under the run's limit
  // of 4.
  job->SetRunSettings(TStringList{"maxdelete=4"});
  job->Synchronize();
  EXPECT_EQ(TargetFiles(), ReadTree(Master()));
  // Forces the flush to write the file. Without it an untouched job.ini would prove nothing about
  // what gets saved.
  job->SetModified(true);
  job->FlushSettings();
  TStringList saved;
  LoadStringsFromFile(Target() + "/job.ini", saved);
  EXPECT_EQ(saved.Values("maxdelete"), "1");
}

// Directories below Root, "/" between components.
std::set<std::string> DirsOf(const std::string& Root) {
  // Links to directories are left out, because is_directory follows them, and the walk doesn't go
  // into them either.
  std::set<std::string> dirs;
  for (auto& e : fs::recursive_directory_iterator(Root))
    if (e.is_directory() && !e.is_symlink()) dirs.insert(fs::relative(e.path(), Root).string());
  return dirs;
}

TEST_F(THashSyncTest, DirectoriesTheDeletesEmptiedAreRemoved) {
  // In the first row the deletes empty a/b/c, then removing it empties a/b, and removing that
  // empties a, which is why Removed runs from deepest to shallowest. DirsLeft is a set, so its
  // order says nothing.
  struct Row {
    const char* Name;
    TreeFiles Master, Target;
    std::vector<std::string> Settings;
    std::set<std::string> DirsLeft;
    std::vector<std::string> Removed;  // in the order of their result lines
  } rows[] = {
      {"nested, deepest first",
       {{"k.txt", "k"}},
       {{"k.txt", "k"}, {"a/b/c/x.txt", "x"}, {"a/y.txt", "y"}},
       {},
       {},
       {"a/b/c", "a/b", "a"}},
      {"the master keeps a file in the parent",
       {{"a/keep.txt", "k"}},
       {{"a/keep.txt", "k"}, {"a/b/x.txt", "x"}},
       {},
       {"a"},
       {"a/b"}},
      {"an excluded file stays, and its directory",
       {{"k.txt", "k"}},
       {{"k.txt", "k"}, {"a/x.txt", "x"}, {"a/junk.tmp", "j"}},
       {"exmask=*.tmp"},
       {"a"},
       {}},
      {"an unlistable name stays, and its directory",
       {{"k.txt", "k"}},
       {{"k.txt", "k"}, {"a/x.txt", "x"}, {"a/b/bad\x01name", "u"}},
       {},
       {"a", "a/b"},
       {}},
      {"an empty master directory is not made, an emptied one goes",
       {{"k.txt", "k"}},
       {{"k.txt", "k"}, {"empty/x.txt", "x"}},
       {},
       {},
       {"empty"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    fs::remove_all(Master());
    fs::remove_all(Target());
    WriteTree(Master(), row.Master);
    // Every row's master gets an empty folder. It must never be made in the target, and in the
    // last row it must not save the target's own "empty" once its file is deleted.
    fs::create_directories(Master() + "/empty");
    WriteTree(Target(), row.Target);
    Front->Messages.clear();
    auto job = MakeJob("", row.Settings);
    job->Synchronize();
    EXPECT_EQ(DirsOf(Target()), row.DirsLeft);
    std::vector<std::string> lines;
    for (const auto& line : Front->OfKind(mkFileOp))
      if (line.rfind("-Dir: ", 0) == 0) lines.push_back(line);
    std::vector<std::string> expected;
    for (const auto& dir : row.Removed)
      expected.push_back("-Dir: \"" + Target() + "/" + dir + "\". Result: 1");
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(THashSyncTest, DirectoriesStayAfterFailuresAndWhereTheFilterOrALinkSays) {
  // A directory the filter excludes is never touched, even when a change
  // set deletes inside it.
  WriteTree(Target(), {{"skip/x.txt", "x"}, {"sub/skip2/y.txt", "y"}, {"gone/z.txt", "z"}});
  auto job = MakeJob("", {"exdir=skip", "expath=sub\\skip2"});
  job->PrepareSource();
  TStringList changes;
  ParseChangeList(changes, "-skip\\x.txt\r\n-sub\\skip2\\y.txt\r\n-gone\\z.txt\r\n");
  EXPECT_EQ(job->ApplyChanges(changes, 3), 3);
  // "skip" and "sub/skip2" stay although their files were deleted, because the filter excludes
  // them, and "sub" stays because it still holds one. Only "gone" is removed.
  EXPECT_EQ(DirsOf(Target()), (std::set<std::string>{"skip", "sub", "sub/skip2"}));

  // After a failure nothing is removed.
  fs::remove_all(Target());
  WriteTree(Target(), {{"a/x.txt", "x"}});
  job = MakeJob("", {"error=0"});
  job->PrepareSource();
  // The delete works and the add fails, since the master has no missing.txt. Folder "a" is then
  // empty but must stay, as folders are removed only after a run without failures.
  ParseChangeList(changes, "-a\\x.txt\r\n+missing.txt\r\n");
  EXPECT_EQ(job->ApplyChanges(changes, 1), 1);
  EXPECT_EQ(DirsOf(Target()), (std::set<std::string>{"a"}));

  // A link in the target to a directory elsewhere: no rmdir goes through it.
  fs::remove_all(Target());
  WriteTree(Dir / "outside", {{"sub/x.txt", "x"}});
  fs::create_directories(Target());
  fs::create_directory_symlink(Dir / "outside", Target() + "/link");
  job = MakeJob("", {"error=0"});
  job->PrepareSource();
  ParseChangeList(changes, "-link\\sub\\x.txt\r\n");
  job->ApplyChanges(changes, 1);
  // The folder must survive behind the link; removing emptied parents by path alone would have
  // reached it as link/sub.
  EXPECT_TRUE(fs::is_directory(Dir / "outside/sub"));
}

// A list text as a Windows machine writes it: its names in Windows-1251.
std::string In1251(const std::string& Utf8) {
  TStringList lines;
  lines.SetText(Utf8);
  std::vector<std::string> dropped;
  EncodeLines(lines, TCodePage::cp1251, dropped);
  // A dropped name would shorten the list without notice, and the tests would then compare against
  // the wrong text.
  EXPECT_TRUE(dropped.empty());
  return lines.Text();
}

TEST_F(THashSyncTest, WindowsListsWithCyrillicNamesMatchTheTreesNames) {
  const TreeFiles tree{{"Отчёт.txt", "x"}, {"Папка/Файл.txt", "y"}, {"a.txt", "z"}};
  // Under "utf-8" the bytes of the Windows list are taken as they are and match no Cyrillic name
  // in the tree, so the comparison finds differences. Under the other values the names are
  // converted and agree.
  struct Row {
    const char* CodePage;
    bool Equal;       // the scanned target equals the master's Windows list
    bool Stored1251;  // the target's list is written in Windows-1251
  } rows[] = {{"", true, false}, {"auto", true, false}, {"1251", true, true}, {"utf-8", false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.CodePage);
    fs::remove_all(Master());
    fs::remove_all(Target());
    WriteTree(Master(), tree);
    WriteTree(Target(), tree);
    {
      THashSync master(Front);
      master.ReadSettings(TStringList{"dir=" + Master(), "list=FileList.md5"});
      master.RebuildList();
    }
    const std::string utf8List = ReadFile(Master() + "/FileList.md5");
    // Same entries and digests as before; only the encoding of the names differs.
    WriteFile(Master() + "/FileList.md5", In1251(utf8List));
    auto job = MakeJob("FileList.md5", {std::string("codepage=") + row.CodePage});
    auto changes = job->Compare();
    job->FreeLists();
    EXPECT_EQ(changes->Empty(), row.Equal) << changes->Text();
    if (!row.Equal) continue;
    // Compare has already stored the target's scanned list by now, without any run having been
    // made. Only the explicit 1251 setting writes it in that code page; the automatic one writes
    // UTF-8.
    EXPECT_EQ(ReadFile(Target() + "/FileList.md5"), row.Stored1251 ? In1251(utf8List) : utf8List);
    // The stored list is read back in the same code page: still no changes.
    Front->Messages.clear();
    job->Synchronize();
    EXPECT_TRUE(Front->OfKind(mkFileOp).empty());
    EXPECT_EQ(Front->OfKind(mkInfo).size(), 1u);
  }
}

TEST_F(THashSyncTest, A1251ListLeavesOutNamesItCannotHold) {
  WriteTree(Master(), {{"a.txt", "a"}, {"漢字.txt", "h"}, {"Файл.txt", "f"}});
  auto job = MakeJob("FileList.sfv", {"codepage=1251"});
  job->Synchronize();
  EXPECT_EQ(TargetFiles(), (TreeFiles{{"a.txt", "a"}, {"Файл.txt", "f"}}));
  std::string list = ReadFile(Target() + "/FileList.sfv");
  // These are the Windows-1251 bytes of "Файл", so the stored list is in the code page the setting
  // asks for.
  EXPECT_NE(list.find("\xD4\xE0\xE9\xEB.txt "), std::string::npos) << list;
  auto leftOut = Front->OfKind(mkLeftOut);
  ASSERT_EQ(leftOut.size(), 1u);
  // The warning names the file by its full path in the master and gives the code page as the
  // reason.
  EXPECT_NE(leftOut[0].find(Master() + "/漢字.txt"), std::string::npos) << leftOut[0];
  EXPECT_NE(leftOut[0].find("Windows-1251"), std::string::npos) << leftOut[0];
  // The same name stays out on both sides: a second run has nothing to do.
  Front->Messages.clear();
  job->Synchronize();
  EXPECT_TRUE(Front->OfKind(mkFileOp).empty());
}

// Another tool's list names files the walker leaves out (a line break or a
// backslash in the name, a name whose line in our form would not read back,
// a second spelling in other letter case). They are left out of the run
// with a warning, as a scan of the master would leave them out; nothing of
// them is copied or deleted, and a second run has nothing to do.
TEST_F(THashSyncTest, NamesAWalkLeavesOutAreLeftOutOfAnotherToolsList) {
  const struct {
    const char* List;
    const char* Command;  // run in the master, writes the list to standard output
    const char* Kept;     // a name left out, whose target file stays the user's own
    std::vector<std::string> LeftOut;
  } rows[] = {
      {"FileList.md5",
       "find . -type f ! -name FileList.md5 -print0 | sort -z | xargs -0 md5sum --",
       " lead.txt",
       {" lead.txt", "*star.dat", "back\\slash.txt", "new\nline.txt", "sub/a.txt"}},
      {"FileList.sfv",
       "find . -type f ! -name FileList.sfv ! -name '*\\\\*' ! -name '*\n*' -print0 | sort -z | xargs -0 "
       "rhash --crc32",
       "tail.txt ",
       {"tail.txt ", "sub/a.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.List);
    // The skip ends the whole test, but the MD5 row comes first in the table and has already been
    // checked by then.
    if (std::string(row.List).ends_with(".sfv") && std::system("command -v rhash > /dev/null") != 0)
      GTEST_SKIP() << "rhash is not installed";
    fs::remove_all(Master());
    fs::remove_all(Target());
    // sub/A.txt and sub/a.txt differ only in letter case, so just one can be kept; the checks
    // below expect the upper-case one.
    WriteTree(Master(), {{"a.txt", "abc"},
                         {" lead.txt", "lead"},
                         {"*star.dat", "star"},
                         {"tail.txt ", "tail"},
                         {"back\\slash.txt", "back"},
                         {"new\nline.txt", "new"},
                         {"sub/A.txt", "upper"},
                         {"sub/a.txt", "lower"}});
    // Two of the names left out already exist in the target with other content. The run must
    // neither overwrite them from the list nor delete them as missing from it.
    WriteTree(Target(), {{" lead.txt", "the user's own"}, {"tail.txt ", "the user's own"}});
    // The command runs inside the master, so the tool writes names relative to it; the quotes
    // protect the folder's path from the shell.
    std::string command = "cd '" + Master() + "' && " + row.Command + " > " + row.List;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto job = MakeJob(row.List);
    job->Synchronize();
    EXPECT_EQ(job->FailedCount(), 0);
    EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
    EXPECT_EQ(ReadFile(Target() + "/sub/A.txt"), "upper");
    EXPECT_EQ(ReadFile(Target() + "/" + row.Kept), "the user's own");
    for (const auto& name : row.LeftOut) {
      SCOPED_TRACE(name);
      // The kept name is in the target from the start, so its absence can't be asserted; its
      // content was checked above.
      if (name != row.Kept) {
        EXPECT_FALSE(fs::exists(Target() + "/" + name));
      }
      bool warned = false;
      for (const auto& line : Front->OfKind(mkLeftOut))
        warned = warned || line.find(Master() + "/" + name) != std::string::npos;
      EXPECT_TRUE(warned) << "no warning names it";
    }
    Front->Messages.clear();
    job->Synchronize();
    EXPECT_TRUE(Front->OfKind(mkFileOp).empty());
  }
}

// An SFV line of blanks before its CRC reads as rhash writes it (the name
// ends in blanks), but an aligned list may mean the shorter name: neither
// file is touched, and the job says so.
TEST_F(THashSyncTest, AnSfvLineOfSeveralBlanksTouchesNeitherReading) {
  WriteTree(Master(), {{"a.txt", "abc"}, {"b.txt", "abc"}});
  // Three blanks stand before the first CRC. With one taken as the separator the name is "a.txt"
  // plus two blanks; read as an aligned column it is "a.txt". The second line has a single blank
  // and is unambiguous.
  WriteFile(Master() + "/FileList.sfv", "a.txt   352441C2\r\nb.txt 352441C2\r\n");
  WriteTree(Target(), {{"a.txt", "the user's own"}});
  auto job = MakeJob("FileList.sfv");
  job->Synchronize();
  EXPECT_EQ(job->FailedCount(), 0);
  // a.txt is neither overwritten nor deleted as a file the list lacks, while b.txt is copied as
  // usual.
  EXPECT_EQ(TargetFiles(), (TreeFiles{{"a.txt", "the user's own"}, {"b.txt", "abc"}}));
  auto leftOut = Front->OfKind(mkLeftOut);
  ASSERT_EQ(leftOut.size(), 1u);
  // The warning quotes the name with its two blanks before the closing quote, which is the literal
  // reading of the line.
  EXPECT_NE(leftOut[0].find(Master() + "/a.txt  \""), std::string::npos) << leftOut[0];
}

// Removes Name below the directory handle Dir with all it holds, through
// handles only: the tree may be deeper than any path the system takes.
void RemoveDeep(int Dir, const std::string& Name) {
  // Opening as a directory without following links fails for files and for links alike, so a link
  // is removed as an entry and what it points to is never entered.
  int fd = openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(Dir, Name.c_str(), 0);
    return;
  }
  DIR* d = fdopendir(fd);
  // The names are collected before anything is removed, so the directory doesn't change while it
  // is being read.
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  for (const auto& n : names) RemoveDeep(dirfd(d), n);
  // Closes fd as well, which the stream took over, so it needs no close of its own. The directory
  // is empty by now and can be removed from its parent.
  closedir(d);
  unlinkat(Dir, Name.c_str(), AT_REMOVEDIR);
}

TEST_F(THashSyncTest, APathLongerThanTheSystemTakesIsReportedAsLeftOut) {
  WriteTree(Master(), {{"a.txt", "a"}});
  // deep/ddd.../ddd.../far.txt, over 4,300 characters, made through handles.
  int fd = open(Master().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // 21 levels of 200 characters plus a slash each make 4,221, past the 4,096 bytes Linux allows in
  // one path, while each single name stays within the limit of 255.
  const std::string level(200, 'd');
  for (int i = 0; i <= 21; ++i) {
    const std::string name = i == 0 ? "deep" : level;
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0777), 0);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The parent's handle is closed once the child is open, so going down 22 levels keeps only one
    // open at a time.
    close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  int file = openat(fd, "far.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  close(file);
  close(fd);
  auto job = MakeJob("FileList.md5", {"error=0"});
  job->Synchronize();
  EXPECT_EQ(TargetFiles(), (TreeFiles{{"a.txt", "a"}}));
  auto leftOut = Front->OfKind(mkLeftOut);
  ASSERT_EQ(leftOut.size(), 1u);
  EXPECT_NE(leftOut[0].find(Master() + "/deep/"), std::string::npos) << leftOut[0];
  EXPECT_NE(leftOut[0].find("длиннее предела системы"), std::string::npos) << leftOut[0];
  int root = open(Master().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The tree is taken down here through handles, because its lower levels can't be reached by
  // calls that take a full path.
  RemoveDeep(root, "deep");
  close(root);
}

TEST_F(THashSyncTest, ABadCodePageIsAClearErrorBeforeAnythingChanges) {
  WriteTree(Master(), {{"a.txt", "a"}});
  auto job = MakeJob("FileList.md5", {"codepage=866"});
  try {
    job->Synchronize();
    ADD_FAILURE() << "not refused";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Неверное значение codepage \"866\": ожидается auto, utf-8 или 1251");
  }
  // The bad value is found before the first copy, so a.txt has not arrived.
  EXPECT_TRUE(TargetFiles().empty());
}

}  // namespace
}  // namespace orvex
