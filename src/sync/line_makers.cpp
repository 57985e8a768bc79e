#include "sync/line_makers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/crc32.h"
#include "catalogue/digest_block.h"
#include "catalogue/list_format.h"
#include "catalogue/md5.h"
#include "catalogue/worker_threads.h"
#include "platform/directory_enum.h"
#include "platform/file_system.h"
#include "sync/sync_paths.h"

namespace orvex {

// A pool of workers opens, reads and digests the paths, any number of them
// ahead of the reports, and writes each result into the slot of its path (or
// marks it unreadable), so the lines come out in list order, exactly as a
// one-thread run makes them. The calling thread reports path i to the front
// once paths [0, i) are finished: it then knows how many of them were
// dropped, so the front sees exactly the calls of a one-thread run, in the
// same order, on the calling thread. Each worker holds one file open at a
// time. A front that throws ends the run: the pool is told to stop, abandons
// its reads at the next block and closes what it holds.

namespace {

enum class TDigestKind { dkMD5, dkCRC32 };

struct TResults {
  explicit TResults(std::size_t Count, TDigestKind Kind) {
    if (Kind == TDigestKind::dkMD5)
      MD5.resize(Count * kMD5DigestLength);
    else
      CRC.resize(Count);
  }
  std::vector<char> MD5;  // kMD5DigestLength characters per path
  std::vector<std::uint32_t> CRC;
};

// False when the file could not be read to its end (or Stop ended it).
bool Digest(TDigestKind Kind, int Fd, char* Buffer, TResults& Results, std::size_t Index,
            const std::atomic<bool>* Stop) {
  if (Kind == TDigestKind::dkMD5)
    return MD5FileWith(Fd, Buffer, Results.MD5.data() + Index * kMD5DigestLength, Stop);
  std::uint32_t crc = kCRC32Preset;
  if (!CRC32FileWith(crc, Fd, Buffer, Stop)) return false;
  Results.CRC[Index] = ~crc;
  return true;
}

// Opens and digests Name into slot Index; false when it cannot be opened or
// read to its end. An empty name is one that may not be opened.
bool DigestFile(TDigestKind Kind, const std::string& Name, char* Buffer, TResults& Results, std::size_t Index,
                const std::atomic<bool>* Stop) {
  TFileHandle handle = Name.empty() ? TFileHandle() : OpenTreeFile(Name);
  return handle.Valid() && Digest(Kind, handle.Get(), Buffer, Results, Index, Stop);
}

// The state of a path in the pool.
enum TPathState : std::uint8_t { psPending, psClaimed, psDigested, psDropped };

// Files of at least this size are digested before the paths in list order,
// so that a run does not end with one large file started last.
constexpr std::int64_t kLargeFile = std::int64_t{1} << 20;
// The paths each claim looks up ahead of the claims, for their sizes: a look-up
// costs a small part of a small file's open and read, so the look-ups run
// well ahead of the claims.
constexpr std::size_t kScoutStep = 4;

// The workers claim paths one at a time, so the work balances itself
// whatever the file sizes; the largest files found ahead are claimed first.
// The calling thread sleeps while the path it must report next waits for its
// predecessors.
class TDigestPool {
 public:
  TDigestPool(int Threads, TDigestKind Kind, const std::vector<std::string>& Names, TResults& Results)
      : FKind(Kind), FNames(Names), FResults(Results), FState(Names.size()) {
    for (auto& state : FState) state.store(psPending, std::memory_order_relaxed);
    for (int i = 0; i < Threads; ++i) FWorkers.emplace_back([this] { Work(); });
  }

  // Without a wait for every path (a cancel): the workers stop at once, a
  // running digest at its next block.
  ~TDigestPool() {
    FStop = true;
    for (auto& worker : FWorkers) worker.join();
  }

  // Waits until path Index is finished; true when it was digested.
  bool WaitFor(std::size_t Index) {
    TPathState state = static_cast<TPathState>(FState[Index].load(std::memory_order_acquire));
    if (state >= psDigested) return state == psDigested;
    std::unique_lock<std::mutex> lock(FMutex);
    FWaitingFor.store(Index);
    FFinished.wait(lock, [&] { return FState[Index].load() >= psDigested; });
    FWaitingFor.store(kNobody);
    return FState[Index].load() == psDigested;
  }

 private:
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);

  void Work() {
    std::unique_ptr<char[]> buffer(new char[kDigestBlockSize]);
    while (!FStop) {
      Scout();
      std::size_t index = 0;
      if (!ClaimLarge(index) && !ClaimNext(index)) return;
      const bool digested = DigestFile(FKind, FNames[index], buffer.get(), FResults, index, &FStop);
      FState[index].store(digested ? psDigested : psDropped);
      if (FWaitingFor.load() == index) {
        std::lock_guard<std::mutex> lock(FMutex);
        FFinished.notify_one();
      }
    }
  }

  bool Claim(std::size_t Index) {
    std::uint8_t pending = psPending;
    return FState[Index].compare_exchange_strong(pending, psClaimed);
  }

  // The next unclaimed path in list order.
  bool ClaimNext(std::size_t& Index) {
    for (;;) {
      Index = FNext.fetch_add(1, std::memory_order_relaxed);
      if (Index >= FNames.size()) return false;
      if (Claim(Index)) return true;
    }
  }

  // The largest unclaimed file the look-ups found.
  bool ClaimLarge(std::size_t& Index) {
    if (FLargeWaiting.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> lock(FLargeMutex);
    while (!FLarge.empty()) {
      std::pop_heap(FLarge.begin(), FLarge.end());
      Index = FLarge.back().second;
      FLarge.pop_back();
      FLargeWaiting.store(FLarge.size(), std::memory_order_relaxed);
      if (Claim(Index)) return true;
    }
    return false;
  }

  // Looks up the sizes of the next few paths not yet claimed in list order.
  void Scout() {
    if (FScout.load(std::memory_order_relaxed) >= FNames.size()) return;
    const std::size_t first = FScout.fetch_add(kScoutStep, std::memory_order_relaxed);
    const std::size_t end = std::min(first + kScoutStep, FNames.size());
    TDirEntry entry;
    for (std::size_t i = first; i < end; ++i) {
      if (FState[i].load(std::memory_order_relaxed) != psPending || FNames[i].empty()) continue;
      if (!LookUpEntry(FNames[i], entry) || entry.Size < kLargeFile) continue;
      std::lock_guard<std::mutex> lock(FLargeMutex);
      FLarge.emplace_back(entry.Size, i);
      std::push_heap(FLarge.begin(), FLarge.end());
      FLargeWaiting.store(FLarge.size(), std::memory_order_relaxed);
    }
  }

  const TDigestKind FKind;
  const std::vector<std::string>& FNames;
  TResults& FResults;
  std::vector<std::atomic<std::uint8_t>> FState;
  std::atomic<std::size_t> FNext{0};
  std::atomic<std::size_t> FScout{0};
  std::mutex FLargeMutex;
  std::vector<std::pair<std::int64_t, std::size_t>> FLarge;  // a heap of (size, index)
  std::atomic<std::size_t> FLargeWaiting{0};
  std::atomic<std::size_t> FWaitingFor{kNobody};
  std::atomic<bool> FStop{false};
  std::mutex FMutex;
  std::condition_variable FFinished;
  std::vector<std::thread> FWorkers;
};

// A relative list path as a native path below Root, or "" for one that
// IsSafeRelPath refuses: a stored list may name anything, and no file outside
// the tree is digested for it.
std::string NativeBelow(const std::string& Root, const std::string& RelPath) {
  if (!IsSafeRelPath(RelPath)) return std::string();
  return Root + ToNativeRelPath(RelPath);
}

// Reports path Index (its position among the paths still kept) to the front.
void Report(ISyncFront* Front, const std::string& FullName, std::size_t Index, std::size_t Removed,
            std::size_t Count) {
  if (!Front) return;
  Front->Notify(FullName, mkTrace);
  Front->Progress(static_cast<std::int32_t>(Index - Removed), static_cast<std::int32_t>(Count - Removed) - 1);
}

// Runs the digests; Keep[i] tells which paths could be opened. A dropped
// path gives its index to the next one; the front sees the same calls with
// and without the pool.
void DigestPaths(const std::string& Root, const TStringList& Paths, ISyncFront* Front, TDigestKind Kind,
                 TResults& Results, std::vector<char>& Keep) {
  const std::string root = IncludeTrailingPathDelimiter(Root);
  const std::size_t count = static_cast<std::size_t>(Paths.Count());
  Keep.assign(count, 0);
  std::vector<std::string> names(count);
  for (std::size_t i = 0; i < count; ++i) names[i] = NativeBelow(root, Paths[static_cast<int>(i)]);
  auto reported = [&](std::size_t i) {
    return names[i].empty() ? root + Paths[static_cast<int>(i)] : names[i];
  };
  const int threads = LineMakerThreads();
  std::size_t removed = 0;
  if (threads <= 1 || count <= 1) {
    std::unique_ptr<char[]> buffer(new char[kDigestBlockSize]);
    for (std::size_t i = 0; i < count; ++i) {
      Report(Front, reported(i), i, removed, count);
      if (DigestFile(Kind, names[i], buffer.get(), Results, i, nullptr))
        Keep[i] = 1;
      else
        ++removed;
    }
    return;
  }
  TDigestPool pool(std::min<int>(threads, static_cast<int>(count)), Kind, names, Results);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && !pool.WaitFor(i - 1)) ++removed;
    Report(Front, reported(i), i, removed, count);
  }
  for (std::size_t i = 0; i < count; ++i) Keep[i] = pool.WaitFor(i) ? 1 : 0;
}

// Replaces Paths by Line(i) of every kept path, in order.
template <typename TLineOf>
void ReplaceKept(TStringList& Paths, const std::vector<char>& Keep, TLineOf LineOf) {
  std::vector<TStringItem>& items = Paths.Items();
  std::size_t out = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!Keep[i]) continue;
    std::string line = LineOf(i, items[i].Str);
    items[out].Str = std::move(line);
    items[out].Object = items[i].Object;
    ++out;
  }
  items.resize(out);
}

}  // namespace

int LineMakerThreads() { return WorkerThreads(); }

void SetLineMakerThreads(int Threads) { SetWorkerThreads(Threads); }

void MakeMD5Lines(const std::string& Root, TStringList& Paths, ISyncFront* Front) {
  TResults results(static_cast<std::size_t>(Paths.Count()), TDigestKind::dkMD5);
  std::vector<char> keep;
  DigestPaths(Root, Paths, Front, TDigestKind::dkMD5, results, keep);
  ReplaceKept(Paths, keep, [&](std::size_t i, const std::string& path) {
    return MakeMD5Line(std::string_view(results.MD5.data() + i * kMD5DigestLength, kMD5DigestLength), path);
  });
}

void MakeSFVLines(const std::string& Root, TStringList& Paths, ISyncFront* Front) {
  TResults results(static_cast<std::size_t>(Paths.Count()), TDigestKind::dkCRC32);
  std::vector<char> keep;
  DigestPaths(Root, Paths, Front, TDigestKind::dkCRC32, results, keep);
  ReplaceKept(Paths, keep,
              [&](std::size_t i, const std::string& path) { return MakeSFVLine(path, results.CRC[i]); });
  Paths.Insert(0, std::string(kSFVHeader));
}

void MakeCSVLines(const std::string& Root, TStringList& Paths, ISyncFront* Front) {
  const std::string root = IncludeTrailingPathDelimiter(Root);
  const std::size_t count = static_cast<std::size_t>(Paths.Count());
  std::vector<char> keep(count, 0);
  std::vector<TDirEntry> entries(count);
  std::size_t removed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string fullName = NativeBelow(root, Paths[static_cast<int>(i)]);
    Report(Front, fullName.empty() ? root + Paths[static_cast<int>(i)] : fullName, i, removed, count);
    if (fullName.empty() || !LookUpEntry(fullName, entries[i]) || entries[i].Kind != TEntryKind::ekFile) {
      ++removed;
      continue;
    }
    keep[i] = 1;
  }
  ReplaceKept(Paths, keep, [&](std::size_t i, const std::string& path) {
    return MakeCSVLine(path, entries[i].LastWriteTime, entries[i].Size);
  });
}

}  // namespace orvex
