// The parallel apply: the same result lines in the same order as the serial
// loop, list-order semantics for entries that depend on each other, and a
// stop or a cancel that lets nothing later start and leaves nothing
// unreported or half-written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/exceptions.h"
#include "catalogue/worker_threads.h"
#include "sync/change_list.h"
#include "sync/hash_sync.h"
#include "sync/sync_texts.h"
#include "sync_test_support.h"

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

// Worker count for the parallel runs. The stop tests also derive their bounds from it: they allow
// 2 * kWorkers = 8 entries past the point where the run stops.
constexpr int kWorkers = 4;

// Progress calls go into the same record as the lines, so their interleaving
// is compared too.
class OrderFront : public RecordingFront {
 public:
  // The text holds both numbers, so a progress call that moved or changed between two runs shows
  // up as a differing message at its index.
  void Progress(std::int32_t Position, std::int32_t Max) override {
    Messages.push_back({"progress " + std::to_string(Position) + "/" + std::to_string(Max), -1});
  }
};

// A front that cancels at the AbortAt-th result line.
class CancellingFront : public RecordingFront {
 public:
  void Notify(std::string_view Text, std::int32_t Kind) override {
    RecordingFront::Notify(Text, Kind);
    // The line is recorded before the throw, so with AbortAt = 3 the record ends up with three
    // lines. AbortAt = 0 cancels nothing, because Lines is already 1 at the first comparison.
    if (Kind == mkFileOp && ++Lines == AbortAt) throw EAbort();
  }
  int AbortAt = 0;
  int Lines = 0;
};

// A job whose transfer of FailPath fails (or throws) after a pause in which
// later entries get under way, and that records which transfers started.
class ScriptedSync : public THashSync {
 public:
  using THashSync::THashSync;
  // Runs on several workers at once. The lock covers just the insert into Started; held across the
  // pause or the real transfer, it would keep other entries from starting and make the stop tests
  // meaningless.
  TTransferResult TransferConcurrently(const std::string& RelPath, int Code, TTransferBatch* Batch) override {
    {
      std::lock_guard<std::mutex> lock(FLock);
      Started.insert(RelPath);
    }
    if (RelPath != FailPath) return THashSync::TransferConcurrently(RelPath, Code, Batch);
    // Gives the other workers time to take up entries after FailPath, so that a run which starts
    // too much has the chance to show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Throwing here means no result object comes back for this entry, which is why the stop test
    // looks for the failed line only when Throw is false.
    if (Throw) throw std::runtime_error("the worker broke");
    TTransferResult failed;
    failed.Line = "failed " + RelPath;
    failed.ErrorCode = EIO;
    return failed;
  }
  std::string FailPath;
  bool Throw = false;
  std::set<std::string> Started;

 private:
  std::mutex FLock;
};

// Records the target's folders (links not followed) when the first
// transfer starts.
class FolderWatchingSync : public THashSync {
 public:
  using THashSync::THashSync;
  TTransferResult TransferConcurrently(const std::string& RelPath, int Code, TTransferBatch* Batch) override {
    // Workers that arrive while the first one is still walking wait inside call_once, so no real
    // transfer has run when the folders are recorded. The walk doesn't enter linked directories,
    // and the is_symlink test drops the links themselves, which is_directory would follow.
    std::call_once(FFirst, [this] {
      for (const auto& entry : fs::recursive_directory_iterator(Root))
        if (!entry.is_symlink() && entry.is_directory())
          FoldersAtFirst.insert(fs::relative(entry.path(), Root).string());
    });
    return THashSync::TransferConcurrently(RelPath, Code, Batch);
  }
  // Must be set before ApplyChanges, since the walk in the first transfer starts from it.
  std::string Root;
  std::set<std::string> FoldersAtFirst;

 private:
  std::once_flag FFirst;
};

// Spreads the files over five folders: 13 gives "d3/f013.txt". The stop test reads the index back
// from the digits after the first 'f', so the folder prefix must not contain that letter.
std::string Name(int I) {
  char text[32];
  std::snprintf(text, sizeof text, "d%d/f%03d.txt", I % 5, I);
  return text;
}

class THashSyncParallelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Master());
    fs::create_directories(Target());
  }
  // The worker count is set through a free function and outlives the fixture, so it is put back
  // here to keep one test's count out of the next.
  void TearDown() override { SetWorkerThreads(0); }

  std::string Master() const { return Dir / "master"; }
  std::string Target() const { return Dir / "target"; }

  // The job names a list file, so a run also keeps a stale-list marker beside it, which the stop
  // and cancel tests look for. Extra lines land in the same [source] section.
  void WriteJob(const std::vector<std::string>& Extra) {
    std::string text = "[source]\r\nmaster=" + Master() + "\r\nlist=FileList.md5\r\n";
    for (auto& line : Extra) text += line + "\r\n";
    WriteFile(Target() + "/job.ini", text);
  }
  // A template so that tests can load a THashSync subclass with hooks in it. WriteJob must have
  // run before, and PrepareSource is called here because most tests go straight to ApplyChanges.
  template <typename TJob>
  std::unique_ptr<TJob> Load(ISyncFrontPtr Front) {
    auto job = std::make_unique<TJob>(std::move(Front));
    job->LoadDescriptor(Target() + "/job.ini");
    job->PrepareSource();
    return job;
  }
  TreeFiles TargetFiles() const {
    return ReadTree(Target(), {"job.ini", "FileList.md5", "FileList.md5.dirty"});
  }

  ScopedTempDir Dir;
};

TEST_F(THashSyncParallelTest, ReportsTheSameLinesInTheSameOrderAsOneWorker) {
  TreeFiles master, before;
  for (int i = 0; i < 120; ++i) master[Name(i)] = "master " + std::to_string(i);
  // Indexes 0, 7, ... 119 make 18 changed files; the other 102 of the 120 are adds.
  for (int i = 0; i < 120; i += 7) before[Name(i)] = "old";                 // changes
  for (int i = 0; i < 10; ++i) before["gone/g" + std::to_string(i)] = "x";  // deletes
  master["blocked"] = "file";
  before["blocked/inner.keep"] = "the user's own";  // excluded: the add fails under policy 0
  WriteTree(Master(), master);

  std::vector<RecordingFront::Message> lines[2];
  TreeFiles after[2];
  int failed[2];
  for (int run = 0; run < 2; ++run) {
    // Both runs must start from the same target, otherwise the second would find the first one's
    // work done. The descriptor lies in the target too, so WriteJob comes after the tree is
    // rebuilt.
    fs::remove_all(Target());
    WriteTree(Target(), before);
    WriteJob({"error=0", "exmask=*.keep"});
    SetWorkerThreads(run == 0 ? 1 : kWorkers);
    auto front = std::make_shared<OrderFront>();
    auto job = Load<THashSync>(front);
    job->Synchronize();
    failed[run] = job->FailedCount();
    lines[run] = front->Messages;
    after[run] = TargetFiles();
  }
  EXPECT_EQ(failed[0], failed[1]);
  // Makes sure the blocked entry really failed, so the comparison below includes a failure line
  // and not only successes.
  EXPECT_GE(failed[1], 1);
  // Has to be an assertion that stops the test, because the loop indexes both records by the first
  // one's size.
  ASSERT_EQ(lines[0].size(), lines[1].size());
  for (std::size_t i = 0; i < lines[0].size(); ++i) {
    EXPECT_EQ(lines[0][i].Text, lines[1][i].Text) << "message " << i;
    EXPECT_EQ(lines[0][i].Kind, lines[1][i].Kind) << "message " << i;
  }
  EXPECT_EQ(after[0], after[1]);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(after[1][Name(i)], master[Name(i)]) << Name(i);
}

TEST_F(THashSyncParallelTest, EntriesThatDependOnEachOtherKeepTheirOrder) {
  // The file "a" must be deleted before "a/b" can be made in its place; a
  // delete between adds runs alone, in its turn.
  WriteTree(Master(), {{"a/b", "new"}, {"c/y", "y"}, {"e", "e"}});
  WriteTree(Target(), {{"a", "old file"}, {"c/x", "x"}});
  WriteJob({"error=1"});
  SetWorkerThreads(kWorkers);
  auto front = std::make_shared<RecordingFront>();
  auto job = Load<THashSync>(front);
  TStringList changes;
  changes.Add("c/y", foAdd);
  changes.Add("a", foDelete);
  changes.Add("a/b", foAdd);
  changes.Add("c/x", foDelete);
  changes.Add("e", foAdd);
  EXPECT_EQ(job->ApplyChanges(changes, 0), 5);
  EXPECT_EQ(TargetFiles(), (TreeFiles{{"a/b", "new"}, {"c/y", "y"}, {"e", "e"}}));
  std::vector<std::string> results = front->OfKind(mkFileOp);
  ASSERT_EQ(results.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // Finding the path of entry i in line i proves the reporting order, whatever order "c/y" and
    // "e" finished copying in.
    EXPECT_NE(results[i].find(Target() + "/" + changes[i]), std::string::npos) << results[i];
    EXPECT_TRUE(results[i].ends_with(std::string(kResultPart) + "1")) << results[i];
  }
}

TEST_F(THashSyncParallelTest, MakesTheFoldersOfItsAddsFirstButNoneThroughALinkOrOverAFile) {
  TreeFiles master;
  for (int i = 0; i < 40; ++i) master["deep/" + Name(i)] = "m" + std::to_string(i);
  master["blocked/f.txt"] = "b";
  master["lnk/sub/f.txt"] = "l";
  WriteTree(Master(), master);
  WriteTree(Target(), {{"blocked", "a file where the folder would go"}});
  fs::create_directories(Dir / "outside");
  fs::create_directory_symlink(Dir / "outside", Target() + "/lnk");
  WriteJob({"error=0"});
  SetWorkerThreads(kWorkers);
  auto job = Load<FolderWatchingSync>(std::make_shared<RecordingFront>());
  job->Root = Target();
  TStringList changes;
  for (const auto& [path, content] : master) changes.Add(path, foAdd);
  // The list has 42 entries; "blocked/f.txt" and "lnk/sub/f.txt" fail, which leaves 40 applied.
  EXPECT_EQ(job->ApplyChanges(changes, 0), 40);

  // "deep" and deep/d0 to deep/d4 must all exist before the first transfer. "blocked" is a file
  // and "lnk" a link, so neither belongs in the set.
  std::set<std::string> folders{"deep"};
  for (int i = 0; i < 5; ++i) folders.insert("deep/d" + std::to_string(i));
  EXPECT_EQ(job->FoldersAtFirst, folders);
  // The two that cannot be made fail as their own entries, and nothing is
  // made through the link or in the file's place.
  EXPECT_EQ(job->FailedCount(), 2);
  EXPECT_TRUE(fs::is_empty(Dir / "outside"));
  EXPECT_EQ(ReadFile(Target() + "/blocked"), "a file where the folder would go");
  for (int i = 0; i < 40; ++i) EXPECT_EQ(ReadFile(Target() + "/deep/" + Name(i)), master["deep/" + Name(i)]);
}

// Name becomes part of the test's name, so it may hold only letters, digits and underscores.
// Policy goes into the "error=" line, and Throw picks an exception over a failed result.
struct StopCase {
  const char* Name;
  int Policy;
  bool Throw;
};

class THashSyncParallelStopTest : public THashSyncParallelTest,
                                  public ::testing::WithParamInterface<StopCase> {};

TEST_P(THashSyncParallelStopTest, NothingLaterStartsAndWhatFinishedIsReported) {
  const StopCase& c = GetParam();
  constexpr int kFiles = 60, kFail = 10;
  TreeFiles master;
  for (int i = 0; i < kFiles; ++i) master[Name(i)] = "m" + std::to_string(i);
  WriteTree(Master(), master);
  WriteJob({"error=" + std::to_string(c.Policy)});
  SetWorkerThreads(kWorkers);
  auto front = std::make_shared<RecordingFront>();
  auto job = Load<ScriptedSync>(front);
  job->FailPath = Name(kFail);
  job->Throw = c.Throw;
  TStringList changes;
  for (int i = 0; i < kFiles; ++i) changes.Add(Name(i), foAdd);
  // Any exception type will do: a failed result under a policy and a worker's own exception need
  // not surface as the same type.
  EXPECT_ANY_THROW(job->ApplyChanges(changes, 0));

  // Only entries within the window after the failed one were started.
  for (const std::string& started : job->Started) {
    int index = std::stoi(started.substr(started.find('f') + 1));
    // With the failure at 10 the last index allowed is 10 + 8 = 18, so the 41 entries from 19 to
    // 59 must never have started.
    EXPECT_LE(index, kFail + 2 * kWorkers) << started;
  }
  // Every file in the target has its success line, in list order, and no
  // temporary file is left.
  std::vector<std::string> results = front->OfKind(mkFileOp);
  std::set<std::string> reported;
  std::size_t lastPos = 0;
  for (const std::string& line : results) {
    for (int i = 0; i < kFiles; ++i) {
      if (line.find(Target() + "/" + Name(i)) == std::string::npos) continue;
      // Indexes may only grow from line to line, so a result reported ahead of an earlier entry
      // fails here.
      EXPECT_GE(static_cast<std::size_t>(i), lastPos) << line;
      lastPos = static_cast<std::size_t>(i);
      if (line.ends_with(std::string(kResultPart) + "1")) reported.insert(Name(i));
    }
  }
  if (!c.Throw) {
    ASSERT_GT(results.size(), static_cast<std::size_t>(kFail));
    // Entries 0 to 9 give one line each before it, so the failed entry's line sits at index kFail.
    EXPECT_EQ(results[kFail], "failed " + Name(kFail) + std::string(kResultPart) + "0");
  }
  for (int i = 0; i < kFail; ++i) EXPECT_EQ(reported.count(Name(i)), 1u) << Name(i);
  std::set<std::string> copied;
  for (const auto& [path, content] : TargetFiles()) {
    EXPECT_EQ(content, master[path]) << path;
    copied.insert(path);
  }
  // Equality checks both directions: a file copied but not reported and a file reported but not
  // copied each break it, as does a stray file in the target.
  EXPECT_EQ(copied, reported);
  // The stopped run leaves its marker: the next one scans.
  EXPECT_TRUE(fs::exists(Target() + "/FileList.md5.dirty"));
}

INSTANTIATE_TEST_SUITE_P(Stops, THashSyncParallelStopTest,
                         ::testing::Values(StopCase{"PolicyOne", 1, false}, StopCase{"PolicyTwo", 2, false},
                                           StopCase{"WorkerThrows", 1, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(THashSyncParallelTest, ACancelStopsAtOnceAndLeavesNoTemporaryFile) {
  constexpr int kFiles = 200;
  TreeFiles master;
  // Each file is one repeated letter, 4096 bytes long, so a short copy or one with a neighbour's
  // content differs from the master.
  for (int i = 0; i < kFiles; ++i) master[Name(i)] = std::string(4096, static_cast<char>('a' + i % 26));
  WriteTree(Master(), master);
  WriteJob({"error=1"});
  SetWorkerThreads(kWorkers);
  auto front = std::make_shared<CancellingFront>();
  front->AbortAt = 3;
  // FailPath stays empty and matches no entry, so this job copies normally and serves only to
  // record which transfers started.
  auto job = Load<ScriptedSync>(front);
  TStringList changes;
  for (int i = 0; i < kFiles; ++i) changes.Add(Name(i), foAdd);
  EXPECT_THROW(job->ApplyChanges(changes, 0), EAbort);
  EXPECT_EQ(front->OfKind(mkFileOp).size(), 3u);
  // Three reported entries plus a window of 8 allow at most 11 of the 200 transfers to start.
  EXPECT_LE(job->Started.size(), 3u + 2 * kWorkers);
  for (const auto& [path, content] : TargetFiles()) EXPECT_EQ(content, master[path]) << path;
  EXPECT_TRUE(fs::exists(Target() + "/FileList.md5.dirty"));
}

}  // namespace
}  // namespace orvex
