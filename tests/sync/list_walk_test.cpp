// A scanned MD5 or SFV list is digested while the walk goes on. What the
// job makes of it must be what the walk, its drops and the line makers make
// one after the other: the same list bytes and the same calls of the front,
// in the same order, whatever the threads, also when a file goes away during
// the walk or the user cancels in the middle of it.
#include <sys/stat.h>

#include <filesystem>

#include "base/exceptions.h"
#include "catalogue/file_lister.h"
#include "catalogue/left_out.h"
#include "catalogue/list_format.h"
#include "sync/code_page.h"
#include "sync/hash_sync.h"
#include "sync/line_makers.h"
#include "sync/sync_paths.h"
#include "sync/sync_texts.h"
#include "sync_test_support.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// Records every call; runs OnLeftOut for each left-out report (a test's
// action in the middle of the walk).
class CallsFront : public ISyncFront {
 public:
  bool Request(const std::string&, const std::string&) override { return true; }
  void Notify(std::string_view Text, std::int32_t Kind) override {
    Calls.push_back("N " + std::to_string(Kind) + " " + std::string(Text));
    if (Kind == mkLeftOut && OnLeftOut) OnLeftOut(Text);
  }
  void Progress(std::int32_t Position, std::int32_t Max) override {
    Calls.push_back("P " + std::to_string(Position) + "/" + std::to_string(Max));
  }
  std::vector<std::string> Calls;
  std::function<void(std::string_view)> OnLeftOut;
};

class ThreadsGuard {
 public:
  explicit ThreadsGuard(int Threads) { SetLineMakerThreads(Threads); }
  ~ThreadsGuard() { SetLineMakerThreads(0); }
};

class ListWalkTest : public ::testing::TestWithParam<std::tuple<TListKind, int>> {
 protected:
  TListKind Kind() const { return std::get<0>(GetParam()); }
  int Threads() const { return std::get<1>(GetParam()); }
  std::string ListName() const { return Kind() == lkMD5 ? "FileList.md5" : "FileList.sfv"; }
  std::string Target() const { return Dir / "target"; }

  // A tree with a large file, many small ones, names the walk leaves out
  // (a backslash, a FIFO), names a 1251 list cannot hold, names whose line
  // would not read back (MD5: a leading blank, SFV: a trailing one) and a
  // temporary file a killed run left.
  void MakeTree() {
    fs::remove_all(Target());
    WriteFile(Target() + "/big/large.bin", std::string(3 << 20, 'x'));
    for (int d = 0; d < 4; ++d)
      for (int f = 0; f < 40; ++f)
        WriteFile(Target() + "/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt",
                  std::string(static_cast<std::size_t>(f * 97), static_cast<char>('a' + d)));
    WriteFile(Target() + "/d1/bad\\name.txt", "b");
    WriteFile(Target() + "/d1/zz.txt", "removed during the walk in one case");
    ASSERT_EQ(mkfifo((Target() + "/d2/pipe").c_str(), 0600), 0);
    WriteFile(Target() + "/漢字.txt", "h");
    WriteFile(Target() + "/Файл.txt", "f");
    WriteFile(Target() + "/ lead.txt", "l");
    WriteFile(Target() + "/trail.txt ", "t");
    WriteFile(Target() + "/d3/" + std::string(kTempFilePrefix) + "1234", "partial copy");
  }

  std::unique_ptr<THashSync> MakeJob(std::shared_ptr<CallsFront> Front) {
    fs::create_directories(Dir / "master");
    WriteFile(Target() + "/job.ini",
              "[source]\r\nmaster=" + (Dir / "master") + "\r\nlist=" + ListName() + "\r\ncodepage=1251\r\n");
    auto job = std::make_unique<THashSync>(Front);
    job->LoadDescriptor(Target() + "/job.ini");
    return job;
  }

  // What the walk, the drops and the line makers give one after the other,
  // on one thread: the front's calls from the scan to the last path, and the
  // list's lines. Remove is taken away after the walk, before the digests.
  std::vector<std::string> Reference(TStringList& Lines, const std::string& Remove = {}) {
    ThreadsGuard one(1);
    CallsFront front;
    front.Notify(kStageScan, mkStage);
    TFileFilter filter;
    filter.Dir = Target();
    filter.ExPath = ListName() + ";" + ListName() + ".dirty;job.ini";
    auto paths =
        ListFilterFiles(filter, nullptr, [&](const std::string& Path, TLeftOutReason Why, bool IsDir) {
          front.Notify(LeftOutLine(Path, Why, IsDir), mkLeftOut);
        });
    if (!Remove.empty()) fs::remove(Target() + "/" + Remove);
    TStringList kept, noForm, noReadBack;
    for (const auto& item : paths->Items()) {
      TStringList one{item.Str};
      std::vector<std::string> dropped;
      EncodeLines(one, TCodePage::cp1251, dropped);
      if (!dropped.empty())
        noForm.Add(item.Str);
      else if (!(Kind() == lkMD5 ? MD5LineReadsBack(item.Str) : SFVLineReadsBack(item.Str)))
        noReadBack.Add(item.Str);
      else
        kept.Add(item.Str);
    }
    for (const auto& item : noForm.Items())
      front.Notify(
          LeftOutLine(Target() + "/" + ToNativeRelPath(item.Str), TLeftOutReason::lrNo1251Form, false),
          mkLeftOut);
    for (const auto& item : noReadBack.Items())
      front.Notify(
          LeftOutLine(Target() + "/" + ToNativeRelPath(item.Str), TLeftOutReason::lrNoReadBack, false),
          mkLeftOut);
    front.Notify(kStageHash, mkStage);
    if (Kind() == lkMD5)
      MakeMD5Lines(Target(), kept, &front);
    else
      MakeSFVLines(Target(), kept, &front);
    Lines = kept;
    return front.Calls;
  }

  // The calls from the scan's stage to the last path's progress.
  static std::vector<std::string> ScanCalls(const std::vector<std::string>& Calls) {
    const auto first =
        std::find(Calls.begin(), Calls.end(), "N " + std::to_string(mkStage) + " " + std::string(kStageScan));
    auto last = Calls.end();
    while (last != first && !std::prev(last)->starts_with("P ")) --last;
    return std::vector<std::string>(first, last);
  }

  // The list file as UTF-8 lines.
  TStringList StoredLines() const {
    TStringList lines;
    lines.SetText(DecodeText(ReadFile(Target() + "/" + ListName()), TCodePage::cp1251));
    return lines;
  }

  ScopedTempDir Dir;
};

TEST_P(ListWalkTest, TheListAndTheFrontsCallsAreThoseOfTheStepsOneAfterTheOther) {
  MakeTree();
  TStringList expected;
  const auto reference = Reference(expected);
  ASSERT_GE(expected.Count(), 160);
  ThreadsGuard threads(Threads());
  auto front = std::make_shared<CallsFront>();
  MakeJob(front)->RebuildList();
  EXPECT_EQ(ScanCalls(front->Calls), reference);
  EXPECT_EQ(StoredLines(), expected);
  EXPECT_FALSE(fs::exists(Target() + "/d3/" + std::string(kTempFilePrefix) + "1234"));
}

TEST_P(ListWalkTest, AFileRemovedDuringTheWalkIsReportedAndLeftOut) {
  MakeTree();
  TStringList expected;
  const auto reference = Reference(expected, "d1/zz.txt");
  MakeTree();
  ThreadsGuard threads(Threads());
  auto front = std::make_shared<CallsFront>();
  // The walk is in d1 when it reports "bad\name.txt"; zz.txt follows it in
  // the same listing, so it is listed and handed over, but gone.
  front->OnLeftOut = [&](std::string_view Text) {
    if (Text.find("bad\\name") != std::string_view::npos) fs::remove(Target() + "/d1/zz.txt");
  };
  MakeJob(front)->RebuildList();
  EXPECT_EQ(ScanCalls(front->Calls), reference);
  EXPECT_EQ(StoredLines(), expected);
  const std::string trace = "N " + std::to_string(mkTrace) + " " + Target() + "/d1/zz.txt";
  EXPECT_NE(std::find(front->Calls.begin(), front->Calls.end(), trace), front->Calls.end());
}

TEST_P(ListWalkTest, ACancelDuringTheWalkStopsTheDigestsAndWritesNoList) {
  MakeTree();
  ThreadsGuard threads(Threads());
  auto front = std::make_shared<CallsFront>();
  front->OnLeftOut = [](std::string_view) { throw EAbort(); };
  auto job = MakeJob(front);
  EXPECT_THROW(job->RebuildList(), EAbort);
  EXPECT_FALSE(fs::exists(Target() + "/" + ListName()));
  // Nothing was reported after the cancel.
  EXPECT_TRUE(front->Calls.back().starts_with("N " + std::to_string(mkLeftOut) + " ")) << front->Calls.back();
  // The job is usable again: the next run makes the whole list.
  front->OnLeftOut = nullptr;
  job->RebuildList();
  EXPECT_TRUE(fs::exists(Target() + "/" + ListName()));
}

INSTANTIATE_TEST_SUITE_P(KindsAndThreads, ListWalkTest,
                         ::testing::Combine(::testing::Values(lkMD5, lkSFV), ::testing::Values(1, 2, 8)),
                         [](const auto& Info) {
                           return std::string(ListKindName(std::get<0>(Info.param))) + "_" +
                                  std::to_string(std::get<1>(Info.param)) + "threads";
                         });

}  // namespace
}  // namespace orvex
