#include "catalogue/dir_prefetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/file_lister.h"
#include "catalogue/worker_threads.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;
using test::WriteFile;

// Names and kinds of a listing, for comparing two of them.
std::vector<std::string> Names(const TListing& Listing) {
  std::vector<std::string> names;
  for (const TDirEntry& entry : Listing.Entries)
    names.push_back(entry.Name + (entry.Kind == TEntryKind::ekDirectory ? "/" : ""));
  return names;
}

// A tree wide and deep enough that the workers run ahead of the walk and
// behind it: 4 directories of 5 of 3, files at every level.
void MakeTree(const fs::path& Root) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 5; ++b)
      for (int c = 0; c < 3; ++c) {
        const fs::path leaf =
            Root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("c" + std::to_string(c));
        WriteFile(leaf / "f.txt", "x");
        WriteFile(leaf.parent_path() / ("g" + std::to_string(c)), "y");
      }
}

// Takes Dir and, depth first, every subdirectory, as a walk does; compares
// each listing with one read now. Returns the directories taken.
int TakeAll(TDirPrefetch& Prefetch, const std::string& Dir) {
  const TListing listing = Prefetch.Take(Dir);
  EXPECT_TRUE(listing.Opened) << Dir;
  EXPECT_EQ(Names(listing), Names(ReadListing(Dir, false))) << Dir;
  int taken = 1;
  for (const TDirEntry& entry : listing.Entries)
    if (entry.Kind == TEntryKind::ekDirectory) taken += TakeAll(Prefetch, Dir + entry.Name + "/");
  return taken;
}

TEST(TDirPrefetch, GivesEveryListingAsReadingItNowWould) {
  ScopedTempDir dir;
  MakeTree(dir.Path());
  const std::string root = dir / "";
  auto all = [](const std::string&, const TDirEntry&) { return true; };
  // A limit of one entry makes the workers wait for the walk after each
  // directory, so the walk reads many directories itself.
  for (std::size_t ahead : {std::size_t{1}, kPrefetchAhead}) {
    SCOPED_TRACE(ahead);
    TDirPrefetch prefetch(root, false, 4, all, ahead);
    EXPECT_EQ(TakeAll(prefetch, root), 1 + 4 + 4 * 5 + 4 * 5 * 3);
  }
}

// Workers that take long over each directory (here: their MayDescend) are
// overtaken by the walk, which reads those directories itself; what the
// workers find afterwards is dropped.
TEST(TDirPrefetch, TheWalkOvertakesSlowWorkers) {
  ScopedTempDir dir;
  MakeTree(dir.Path());
  const std::string root = dir / "";
  const std::thread::id walk = std::this_thread::get_id();
  auto slow = [walk](const std::string&, const TDirEntry&) {
    if (std::this_thread::get_id() != walk) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  };
  TDirPrefetch prefetch(root, false, 4, slow);
  EXPECT_EQ(TakeAll(prefetch, root), 1 + 4 + 4 * 5 + 4 * 5 * 3);
}

TEST(TDirPrefetch, ReadsWhatItDoesNotEnterWhenAsked) {
  ScopedTempDir dir;
  MakeTree(dir.Path());
  const std::string root = dir / "";
  // The workers enter nothing below a1 and nothing named b2 ("\" in RelDir).
  auto some = [](const std::string& RelDir, const TDirEntry& Entry) {
    return RelDir.rfind("a1\\", 0) != 0 && Entry.Name != "b2";
  };
  TDirPrefetch prefetch(root, true, 3, some);
  EXPECT_EQ(TakeAll(prefetch, root), 1 + 4 + 4 * 5 + 4 * 5 * 3);
  EXPECT_FALSE(prefetch.Take(dir / "missing/").Opened);
}

TEST(TDirPrefetch, StopsWithWorkLeftAndLinkCycles) {
  ScopedTempDir dir;
  MakeTree(dir.Path());
  fs::create_directory_symlink("..", dir.Path() / "a0/up");  // back to the root, forever
  auto all = [](const std::string&, const TDirEntry&) { return true; };
  for (std::size_t ahead : {std::size_t{1}, kPrefetchAhead}) {
    TDirPrefetch prefetch(dir / "", false, 4, all, ahead);
    EXPECT_TRUE(prefetch.Take(dir / "").Opened);
    EXPECT_TRUE(prefetch.Take(dir / "a0/up/").Opened);
  }  // the destructor returns with directories still queued
}

// The read-ahead changes nothing a walk reports: the same lines in the same
// order and the same names left out, as the walk on one thread gives.
TEST(TFileLister, ReadAheadChangesNothing) {
  ScopedTempDir dir;
  MakeTree(dir.Path());
  WriteFile(dir.Path() / "a2/skip/f.txt", "x");
  WriteFile(dir.Path() / "a3/b1/Twin/f.txt", "x");
  WriteFile(dir.Path() / "a3/b1/twin/f.txt", "x");
  WriteFile(dir.Path() / "bad\x01dir/f.txt", "x");
  fs::create_directory_symlink("..", dir.Path() / "a0/b0/up");
  fs::create_directory_symlink(dir.Path() / "a1", dir.Path() / "a3/alias");
  TFileFilter filter;
  filter.Dir = dir.Path().string();
  filter.ExDir = "skip";
  filter.ExPath = "a1\\b3";
  struct TWalk {
    std::vector<std::string> Lines, LeftOut;
  };
  auto walk = [&](int Threads, bool CSV) {
    SetWorkerThreads(Threads);
    TWalk result;
    TLeftOutReport report = [&](const std::string& Path, TLeftOutReason Reason, bool) {
      result.LeftOut.push_back(Path + " " + std::to_string(static_cast<int>(Reason)));
    };
    auto list = CSV ? ListFilterCSV(filter, nullptr, report) : ListFilterFiles(filter, nullptr, report);
    for (int i = 0; i < list->Count(); ++i) result.Lines.push_back((*list)[i]);
    SetWorkerThreads(0);
    return result;
  };
  for (bool csv : {false, true}) {
    SCOPED_TRACE(csv ? "CSV" : "paths");
    const TWalk one = walk(1, csv);
    EXPECT_GT(one.Lines.size(), 60u);
    EXPECT_EQ(one.LeftOut.size(), 2u);  // the control character and the twin
    for (int threads : {2, 8}) {
      const TWalk many = walk(threads, csv);
      EXPECT_EQ(many.Lines, one.Lines) << threads;
      EXPECT_EQ(many.LeftOut, one.LeftOut) << threads;
    }
  }
}

}  // namespace
}  // namespace orvex
