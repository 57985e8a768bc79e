#include "sync/line_makers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/crc32.h"
#include "catalogue/digest_block.h"
#include "catalogue/list_format.h"
#include "catalogue/md5.h"
#include "catalogue/thread_starter.h"
#include "catalogue/worker_threads.h"
#include "platform/directory_enum.h"
#include "platform/file_system.h"
#include "sync/sync_paths.h"

namespace orvex {

// A pool of workers opens, reads and digests the paths, any number of them
// ahead of the reports, and writes each result into the slot of its path (or
// marks it unreadable), so the lines come out in list order, exactly as a
// one-thread run makes them. Paths are added while the workers run (a walk
// hands them over as it lists them): a running worker sees each at once,
// sleeping ones are woken once per small batch, so that wake-ups cost the
// walk little; the workers are started off the walk's thread (TThreadStarter). The calling thread reports
// path i to the front once paths [0, i) are finished: it then knows how many of them were dropped, so the
// front sees exactly the calls of a one-thread run, in the same order, on the calling thread. Each worker
// holds one file open at a time. A front that throws ends the run: the pool is told to stop, abandons its
// reads at the next block and closes what it holds.

namespace {

// The state of a path in the pool.
enum TPathState : std::uint8_t { psPending, psClaimed, psDigested, psDropped };

struct TPathSlot {
  std::string RelPath;
  std::atomic<std::uint8_t> State{psPending};
  // The list line, made by the thread that digested the file: off the
  // calling thread, which makes the lines only once the last file is done.
  std::string Line;
};

// The slots, in segments that never move, so that paths can be added while
// the workers read the earlier ones: segment s holds kFirstSegment << s
// slots. Only the adding thread creates segments.
class TSlotStore {
 public:
  TSlotStore() = default;
  TSlotStore(const TSlotStore&) = delete;
  TSlotStore& operator=(const TSlotStore&) = delete;
  ~TSlotStore() {
    for (auto& segment : FSegments) delete[] segment.load(std::memory_order_relaxed);
  }

  // Slot Index, which the adding thread has made (Make) and published.
  TPathSlot& operator[](std::size_t Index) const {
    const std::size_t s = SegmentOf(Index);
    return FSegments[s].load(std::memory_order_relaxed)[Index - SegmentStart(s)];
  }

  // Slot Index, made if its segment does not exist yet.
  TPathSlot& Make(std::size_t Index) {
    const std::size_t s = SegmentOf(Index);
    if (!FSegments[s].load(std::memory_order_relaxed))
      FSegments[s].store(new TPathSlot[kFirstSegment << s], std::memory_order_relaxed);
    return (*this)[Index];
  }

 private:
  static constexpr std::size_t kFirstSegment = 1024;
  static std::size_t SegmentOf(std::size_t Index) { return std::bit_width(Index / kFirstSegment + 1) - 1; }
  static std::size_t SegmentStart(std::size_t Segment) {
    return kFirstSegment * ((std::size_t{1} << Segment) - 1);
  }

  std::array<std::atomic<TPathSlot*>, 48> FSegments{};
};

// Digests the file Name and makes the slot's line; false when the file could
// not be opened or read to its end (or Stop ended it). An empty name is one
// that may not be opened.
bool DigestFile(bool MD5, const std::string& Name, char* Buffer, TPathSlot& Slot,
                const std::atomic<bool>* Stop) {
  TFileHandle handle = Name.empty() ? TFileHandle() : OpenTreeFile(Name);
  if (!handle.Valid()) return false;
  if (MD5) {
    char digest[kMD5DigestLength];
    if (!MD5FileWith(handle.Get(), Buffer, digest, Stop)) return false;
    Slot.Line = MakeMD5Line(std::string_view(digest, kMD5DigestLength), Slot.RelPath);
    return true;
  }
  std::uint32_t crc = kCRC32Preset;
  if (!CRC32FileWith(crc, handle.Get(), Buffer, Stop)) return false;
  Slot.Line = MakeSFVLine(Slot.RelPath, ~crc);
  return true;
}

// A relative list path as a native path below Root, written into Name (its
// storage reused: a name per file costs no allocation), or "" for one that
// IsSafeRelPath refuses: a stored list may name anything, and no file outside
// the tree is digested for it.
void NativeBelow(const std::string& Root, const std::string& RelPath, std::string& Name) {
  Name.clear();
  if (!IsSafeRelPath(RelPath)) return;
  Name.append(Root);
  AppendNativeRelPath(Name, RelPath);
}

// The name the front is told of RelPath, given its NativeBelow Name: a path
// that may not be opened (no Name) is shown as it stands, built in Shown.
const std::string& ShownName(const std::string& Root, const std::string& RelPath, const std::string& Name,
                             std::string& Shown) {
  if (!Name.empty()) return Name;
  Shown.assign(Root).append(RelPath);
  return Shown;
}

// Reports path Index (its position among the paths still kept) to the front.
void Report(ISyncFront* Front, const std::string& FullName, std::size_t Index, std::size_t Removed,
            std::size_t Count) {
  if (!Front) return;
  Front->Notify(FullName, mkTrace);
  Front->Progress(static_cast<std::int32_t>(Index - Removed), static_cast<std::int32_t>(Count - Removed) - 1);
}

// Files of at least this size are digested before the paths in list order,
// so that a run does not end with one large file started last.
constexpr std::int64_t kLargeFile = std::int64_t{1} << 20;
// The paths each claim looks up ahead of the claims, for their sizes: a look-up
// costs a small part of a small file's open and read, so the look-ups run
// well ahead of the claims.
constexpr std::size_t kScoutStep = 4;
// Sleeping workers are woken once per this many paths added (and for the
// first): a walk lists a path in a few microseconds, a wake-up costs about as
// much.
constexpr std::size_t kWakeBatch = 16;

}  // namespace

// The workers claim paths one at a time, so the work balances itself
// whatever the file sizes; the largest files found ahead are claimed first.
// Workers without a path sleep until the adding thread publishes more; the
// calling thread sleeps while the path it must report next waits for its
// predecessors. With one thread nothing runs ahead: Finish reports and
// digests each path in turn.
class TDigestLines::TPool {
 public:
  TPool(TListKind Kind, const std::string& Root, std::size_t MaxPaths)
      : FMD5(Kind == lkMD5),
        FRoot(IncludeTrailingPathDelimiter(Root)),
        FThreads(
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(LineMakerThreads()), MaxPaths))),
        FWorkers([this] { Work(); }) {}

  ~TPool() {
    FStop = true;
    {
      std::lock_guard<std::mutex> lock(FMoreMutex);
      FMore.notify_all();
    }
    FWorkers.Join();
  }

  void Add(std::string RelPath) {
    FSlots.Make(FAdded).RelPath = std::move(RelPath);
    ++FAdded;
    if (FThreads > 1) Publish(FAdded - FWokenAt >= kWakeBatch || FAdded == 1);
  }

  void Finish(ISyncFront* Front, TStringList& Lines) {
    const std::size_t count = FAdded;
    std::vector<char> keep(count, 0);
    std::size_t removed = 0;
    if (FThreads <= 1) {
      TDigestBuffer buffer;
      std::string name, shown;
      for (std::size_t i = 0; i < count; ++i) {
        NativeBelow(FRoot, FSlots[i].RelPath, name);
        Report(Front, ShownName(FRoot, FSlots[i].RelPath, name, shown), i, removed, count);
        if (DigestFile(FMD5, name, buffer.Data(), FSlots[i], nullptr))
          keep[i] = 1;
        else
          ++removed;
      }
    } else {
      Close();
      std::string name, shown;
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && !WaitFor(i - 1)) ++removed;
        NativeBelow(FRoot, FSlots[i].RelPath, name);
        Report(Front, ShownName(FRoot, FSlots[i].RelPath, name, shown), i, removed, count);
      }
      for (std::size_t i = 0; i < count; ++i) keep[i] = WaitFor(i) ? 1 : 0;
    }
    Lines.Clear();
    Lines.Items().reserve(count - removed);
    for (std::size_t i = 0; i < count; ++i)
      if (keep[i]) Lines.Add(std::move(FSlots[i].Line));
  }

 private:
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);

  // Hands the paths added so far to the workers, and with Wake to a
  // sleeping one (the first path starts the workers).
  void Publish(bool Wake) {
    FPublished.store(FAdded);
    if (FAdded == 1) FWorkers.Want(static_cast<std::size_t>(FThreads));
    if (!Wake || FIdle.load() == 0) return;
    FWokenAt = FAdded;
    std::lock_guard<std::mutex> lock(FMoreMutex);
    FMore.notify_one();
  }

  // No more paths come: the workers end once all are claimed.
  void Close() {
    if (FAdded > 0) Publish(false);
    std::lock_guard<std::mutex> lock(FMoreMutex);
    FClosed = true;
    FMore.notify_all();
  }

  // Waits until path Index is finished; true when it was digested.
  bool WaitFor(std::size_t Index) {
    const std::atomic<std::uint8_t>& state = FSlots[Index].State;
    if (state.load(std::memory_order_acquire) >= psDigested) return state.load() == psDigested;
    std::unique_lock<std::mutex> lock(FMutex);
    FWaitingFor.store(Index);
    FFinished.wait(lock, [&] { return state.load() >= psDigested; });
    FWaitingFor.store(kNobody);
    return state.load() == psDigested;
  }

  void Work() {
    TDigestBuffer buffer;
    std::string name;
    std::size_t index = 0;
    while (NextClaim(index, name)) {
      TPathSlot& slot = FSlots[index];
      NativeBelow(FRoot, slot.RelPath, name);
      const bool digested = DigestFile(FMD5, name, buffer.Data(), slot, &FStop);
      slot.State.store(digested ? psDigested : psDropped);
      if (FWaitingFor.load() == index) {
        std::lock_guard<std::mutex> lock(FMutex);
        FFinished.notify_one();
      }
    }
  }

  // Claims the next path to digest, sleeping while there is none; false
  // when none will come (or on a stop). Name is the worker's buffer for the
  // look-ups' names.
  bool NextClaim(std::size_t& Index, std::string& Name) {
    for (;;) {
      if (FStop) return false;
      Scout(Name);
      if (ClaimLarge(Index) || ClaimNext(Index)) {
        // Another sleeping worker takes what is left, so the adding thread
        // wakes at most one per batch.
        if (FIdle.load() > 0 && FNext.load() < FPublished.load()) {
          std::lock_guard<std::mutex> lock(FMoreMutex);
          FMore.notify_one();
        }
        return true;
      }
      std::unique_lock<std::mutex> lock(FMoreMutex);
      if (FClosed && FNext.load() >= FPublished.load()) return false;
      FIdle.fetch_add(1);
      FMore.wait(lock, [&] { return FStop || FClosed || FNext.load() < FPublished.load(); });
      FIdle.fetch_sub(1);
    }
  }

  bool Claim(std::size_t Index) {
    std::uint8_t pending = psPending;
    return FSlots[Index].State.compare_exchange_strong(pending, psClaimed);
  }

  // The next unclaimed path in list order.
  bool ClaimNext(std::size_t& Index) {
    std::size_t next = FNext.load();
    for (;;) {
      if (next >= FPublished.load()) return false;
      if (!FNext.compare_exchange_weak(next, next + 1)) continue;
      if (Claim(next)) {
        Index = next;
        return true;
      }
      ++next;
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

  // Looks up the sizes of the next few published paths not yet claimed in
  // list order.
  void Scout(std::string& Name) {
    std::size_t first = FScout.load(std::memory_order_relaxed);
    std::size_t end = 0;
    do {
      end = std::min(first + kScoutStep, FPublished.load());
      if (first >= end) return;
    } while (!FScout.compare_exchange_weak(first, end, std::memory_order_relaxed));
    TDirEntry entry;
    for (std::size_t i = first; i < end; ++i) {
      const TPathSlot& slot = FSlots[i];
      if (slot.State.load(std::memory_order_relaxed) != psPending) continue;
      NativeBelow(FRoot, slot.RelPath, Name);
      if (Name.empty() || !LookUpEntry(Name, entry) || entry.Size < kLargeFile) continue;
      std::lock_guard<std::mutex> lock(FLargeMutex);
      FLarge.emplace_back(entry.Size, i);
      std::push_heap(FLarge.begin(), FLarge.end());
      FLargeWaiting.store(FLarge.size(), std::memory_order_relaxed);
    }
  }

  const bool FMD5;
  const std::string FRoot;
  const int FThreads;
  TSlotStore FSlots;
  std::size_t FAdded = 0;  // the adding thread's own count
  std::atomic<std::size_t> FPublished{0};
  std::atomic<std::size_t> FNext{0};
  std::atomic<std::size_t> FScout{0};
  std::mutex FLargeMutex;
  std::vector<std::pair<std::int64_t, std::size_t>> FLarge;  // a heap of (size, index)
  std::atomic<std::size_t> FLargeWaiting{0};
  std::atomic<std::size_t> FWaitingFor{kNobody};
  std::atomic<bool> FStop{false};
  std::mutex FMutex;
  std::condition_variable FFinished;
  std::mutex FMoreMutex;
  std::condition_variable FMore;
  std::atomic<int> FIdle{0};
  bool FClosed = false;      // under FMoreMutex
  std::size_t FWokenAt = 0;  // FAdded at the last wake-up (the adding thread's)
  TThreadStarter FWorkers;
};

TDigestLines::TDigestLines(TListKind Kind, const std::string& Root, std::size_t MaxPaths)
    : FPool(std::make_unique<TPool>(Kind, Root, MaxPaths)) {}

TDigestLines::~TDigestLines() = default;

void TDigestLines::Add(std::string RelPath) { FPool->Add(std::move(RelPath)); }

void TDigestLines::Finish(ISyncFront* Front, TStringList& Lines) { FPool->Finish(Front, Lines); }

int LineMakerThreads() { return WorkerThreads(); }

void SetLineMakerThreads(int Threads) { SetWorkerThreads(Threads); }

namespace {

void MakeDigestLines(TListKind Kind, const std::string& Root, TStringList& Paths, ISyncFront* Front) {
  TDigestLines lines(Kind, Root, static_cast<std::size_t>(Paths.Count()));
  for (auto& item : Paths.Items()) lines.Add(std::move(item.Str));
  lines.Finish(Front, Paths);
}

}  // namespace

void MakeMD5Lines(const std::string& Root, TStringList& Paths, ISyncFront* Front) {
  MakeDigestLines(lkMD5, Root, Paths, Front);
}

void MakeSFVLines(const std::string& Root, TStringList& Paths, ISyncFront* Front) {
  MakeDigestLines(lkSFV, Root, Paths, Front);
  Paths.Insert(0, std::string(kSFVHeader));
}

void MakeCSVLines(const std::string& Root, TStringList& Paths, ISyncFront* Front) {
  const std::string root = IncludeTrailingPathDelimiter(Root);
  const std::size_t count = static_cast<std::size_t>(Paths.Count());
  std::vector<char> keep(count, 0);
  std::vector<TDirEntry> entries(count);
  std::size_t removed = 0;
  std::string fullName, shown;
  for (std::size_t i = 0; i < count; ++i) {
    NativeBelow(root, Paths[static_cast<int>(i)], fullName);
    Report(Front, ShownName(root, Paths[static_cast<int>(i)], fullName, shown), i, removed, count);
    if (fullName.empty() || !LookUpEntry(fullName, entries[i]) || entries[i].Kind != TEntryKind::ekFile) {
      ++removed;
      continue;
    }
    keep[i] = 1;
  }
  std::vector<TStringItem>& items = Paths.Items();
  std::size_t out = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!keep[i]) continue;
    std::string line = MakeCSVLine(items[i].Str, entries[i].LastWriteTime, entries[i].Size);
    items[out].Str = std::move(line);
    items[out].Object = items[i].Object;
    ++out;
  }
  items.resize(out);
}

}  // namespace orvex
