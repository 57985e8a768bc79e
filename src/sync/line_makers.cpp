#include "sync/line_makers.h"

#include <atomic>
#include <chrono>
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

// The calling thread walks the paths in order and reports each one to the
// front, then publishes it to a pool; so the front is always called before
// the file is opened, on the calling thread, in path order. The workers open,
// read and digest published paths and write each result into the slot of
// its path (or mark it unreadable), so the lines come out in list order,
// exactly as a one-thread run makes them. Each worker holds one file open at
// a time. A front that throws ends the run: the pool is told to stop,
// abandons its reads at the next block and closes what it holds.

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

constexpr int kPaceSpins = 200;
constexpr std::chrono::milliseconds kSlowClaims{20};

// The workers claim paths one at a time from those the calling thread has
// already reported (published), so the work balances itself whatever the
// file sizes; the calling thread wakes sleeping workers only when it
// publishes a batch, which keeps the cost per small file low.
class TDigestPool {
 public:
  TDigestPool(int Threads, TDigestKind Kind, const std::vector<std::string>& Names, TResults& Results,
              std::vector<char>& Keep)
      : FKind(Kind),
        FNames(Names),
        FResults(Results),
        FKeep(Keep),
        FSlack(static_cast<std::size_t>(Threads)),
        FMinWindow(static_cast<std::size_t>(Threads) * 4),
        FMaxWindow(static_cast<std::size_t>(Threads) * 64),
        FWindow(FMinWindow) {
    for (int i = 0; i < Threads; ++i) FWorkers.emplace_back([this] { Work(); });
  }

  // Without Finish (a cancel): the workers stop at once, a running digest
  // at its next block.
  ~TDigestPool() {
    FStop = true;
    Wake();
    for (auto& worker : FWorkers) worker.join();
  }

  // Paths [0, Count) may be digested now.
  void Publish(std::size_t Count) {
    FPublished.store(Count, std::memory_order_release);
    Wake();
  }

  // Publishes everything and waits until every path is digested.
  void Finish(std::size_t Count) {
    Publish(Count);
    FDone = true;
    Wake();
    for (auto& worker : FWorkers) worker.join();
    FWorkers.clear();
  }

  // Keeps the reports close to the work: returns once fewer than a window of
  // the Reported paths wait unclaimed. Without this the calling thread would
  // report every path at once and then wait for the digests, and a cancel,
  // which the front can raise only from a report, would wait for them too.
  // While it must wait, it reports again after every few claims (about one
  // file per worker), so a cancel takes effect within about one file's
  // digest. The window widens while files are claimed quickly (small files:
  // fewer waits) and narrows while they are slow (large files: a short tail
  // of reported but undigested files at the end).
  void Pace(std::size_t Reported) {
    if (Reported < FNext.load() + FWindow) return;
    Publish(Reported);
    // Never beyond what is published, or nothing could reach it.
    const std::size_t target = std::min(FNext.load() + FSlack, Reported);
    for (int spin = 0; spin < kPaceSpins; ++spin) {
      if (FNext.load() >= target || FStop) {
        FWindow = std::min(FWindow * 2, FMaxWindow);
        return;
      }
      std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FPaceTarget = target;
      FMainWaiting = true;
      FPaced.wait(lock, [&] { return FNext.load() >= target || FStop; });
      FMainWaiting = false;
    }
    if (std::chrono::steady_clock::now() - start > kSlowClaims)
      FWindow = std::max(FWindow / 2, FMinWindow);
    else
      FWindow = std::min(FWindow * 2, FMaxWindow);
  }

  // Paths found unreadable so far.
  std::size_t Failed() const { return FFailed.load(std::memory_order_relaxed); }

 private:
  void Wake() {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FSleepers > 0) FWake.notify_all();
  }

  bool HasWork() const {
    return FNext.load(std::memory_order_relaxed) < FPublished.load(std::memory_order_acquire);
  }

  void Work() {
    std::unique_ptr<char[]> buffer(new char[kDigestBlockSize]);
    while (!FStop) {
      std::size_t index = FNext.load(std::memory_order_relaxed);
      if (index < FPublished.load(std::memory_order_acquire)) {
        if (!FNext.compare_exchange_weak(index, index + 1)) continue;
        if (FMainWaiting && index + 1 >= FPaceTarget) {
          std::lock_guard<std::mutex> lock(FMutex);
          FPaced.notify_one();
        }
        TFileHandle handle = FNames[index].empty() ? TFileHandle() : OpenTreeFile(FNames[index]);
        if (!handle.Valid()) {
          FFailed.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        if (Digest(FKind, handle.Get(), buffer.get(), FResults, index, &FStop))
          FKeep[index] = 1;
        else
          FFailed.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      std::unique_lock<std::mutex> lock(FMutex);
      if (FDone && !HasWork()) return;
      ++FSleepers;
      FWake.wait(lock, [this] { return FStop || FDone || HasWork(); });
      --FSleepers;
    }
  }

  const TDigestKind FKind;
  const std::vector<std::string>& FNames;
  TResults& FResults;
  std::vector<char>& FKeep;
  std::atomic<std::size_t> FPublished{0};
  std::atomic<std::size_t> FNext{0};
  std::atomic<std::size_t> FFailed{0};
  std::atomic<bool> FStop{false};
  std::atomic<bool> FDone{false};
  std::mutex FMutex;
  std::condition_variable FWake, FPaced;
  int FSleepers = 0;
  const std::size_t FSlack, FMinWindow, FMaxWindow;
  std::size_t FWindow;  // the calling thread's only
  std::atomic<std::size_t> FPaceTarget{0};
  std::atomic<bool> FMainWaiting{false};
  std::vector<std::thread> FWorkers;
};

constexpr std::size_t kPublishBatch = 16;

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

// Runs the digests; Keep[i] tells which paths could be opened. With one
// thread the calling thread opens each file right after reporting it, and a
// dropped path gives its index to the next one at once; with the pool the
// workers open the files, after the report, and the index of a dropped path
// is given up as soon as a worker has found it unreadable.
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
  if (threads <= 1 || count <= 1) {
    std::unique_ptr<char[]> buffer(new char[kDigestBlockSize]);
    std::size_t removed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      Report(Front, reported(i), i, removed, count);
      TFileHandle handle = names[i].empty() ? TFileHandle() : OpenTreeFile(names[i]);
      if (!handle.Valid() || !Digest(Kind, handle.Get(), buffer.get(), Results, i, nullptr)) {
        ++removed;
        continue;
      }
      Keep[i] = 1;
    }
    return;
  }
  TDigestPool pool(std::min<int>(threads, static_cast<int>(count)), Kind, names, Results, Keep);
  for (std::size_t i = 0; i < count; ++i) {
    pool.Pace(i);
    if (Front) Report(Front, reported(i), i, std::min(pool.Failed(), i), count);
    if ((i + 1) % kPublishBatch == 0) pool.Publish(i + 1);
  }
  pool.Finish(count);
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
