#include "sync/line_makers.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/crc32.h"
#include "catalogue/digest_block.h"
#include "catalogue/list_format.h"
#include "catalogue/md5.h"
#include "platform/directory_enum.h"
#include "platform/file_system.h"

namespace orvex {

// The calling thread walks the paths in order: it reports each one to the
// front, opens it (so the front is called before the file is opened, and a
// file that cannot be opened drops out exactly where a one-thread run drops
// it), and hands the open file to a pool that reads and digests it. Each
// worker writes its result into the slot of that path, so the lines come out
// in list order. At most a few files per thread are open at once. A front
// that throws ends the run: the pool is told to stop, abandons its reads at
// the next block and closes what it holds.

namespace {

enum class TDigestKind { dkMD5, dkCRC32 };

struct TResults {
  explicit TResults(std::size_t Count, TDigestKind Kind) {
    if (Kind == TDigestKind::dkMD5) MD5.resize(Count * kMD5DigestLength);
    else CRC.resize(Count);
  }
  std::vector<char> MD5;  // kMD5DigestLength characters per path
  std::vector<std::uint32_t> CRC;
};

void Digest(TDigestKind Kind, int Fd, char* Buffer, TResults& Results, std::size_t Index,
            const std::atomic<bool>* Stop) {
  if (Kind == TDigestKind::dkMD5) MD5FileWith(Fd, Buffer, Results.MD5.data() + Index * kMD5DigestLength, Stop);
  else Results.CRC[Index] = ~CRC32FileWith(kCRC32Preset, Fd, Buffer, Stop);
}

class TDigestPool {
 public:
  TDigestPool(int Threads, TDigestKind Kind, TResults& Results)
      : FKind(Kind), FResults(Results), FLimit(static_cast<std::size_t>(Threads) * 4) {
    for (int i = 0; i < Threads; ++i) FWorkers.emplace_back([this] { Work(); });
  }

  // Stops at once when not finished by Wait (a cancel): queued files are
  // closed unread, running digests end at their next block.
  ~TDigestPool() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
      FQuit = true;
      FQueue.clear();
    }
    FWake.notify_all();
    for (auto& worker : FWorkers) worker.join();
  }

  // Queues an open file; waits while enough work is queued.
  void Submit(std::size_t Index, TFileHandle Handle) {
    std::unique_lock<std::mutex> lock(FMutex);
    FRoom.wait(lock, [this] { return FQueue.size() < FLimit; });
    FQueue.push_back({Index, std::move(Handle)});
    FWake.notify_one();
  }

  // Waits until every queued file is digested.
  void Wait() {
    std::unique_lock<std::mutex> lock(FMutex);
    FIdle.wait(lock, [this] { return FQueue.empty() && FBusy == 0; });
  }

 private:
  struct TJob {
    std::size_t Index;
    TFileHandle Handle;
  };

  void Work() {
    std::unique_ptr<char[]> buffer(new char[kDigestBlockSize]);
    std::unique_lock<std::mutex> lock(FMutex);
    while (true) {
      FWake.wait(lock, [this] { return FQuit || !FQueue.empty(); });
      if (FQueue.empty()) return;  // quitting
      TJob job = std::move(FQueue.front());
      FQueue.pop_front();
      ++FBusy;
      FRoom.notify_one();
      lock.unlock();
      Digest(FKind, job.Handle.Get(), buffer.get(), FResults, job.Index, &FStop);
      job.Handle.Close();
      lock.lock();
      if (--FBusy == 0 && FQueue.empty()) FIdle.notify_all();
    }
  }

  const TDigestKind FKind;
  TResults& FResults;
  const std::size_t FLimit;
  std::mutex FMutex;
  std::condition_variable FWake, FRoom, FIdle;
  std::deque<TJob> FQueue;
  std::size_t FBusy = 0;
  bool FQuit = false;
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FWorkers;
};

// A relative list path as a native path below Root, or "" for one that
// would leave the tree (a ".." component, a leading separator): a stored
// list may name anything, and no file outside the tree is digested for it.
std::string NativeBelow(const std::string& Root, const std::string& RelPath) {
  if (RelPath.empty() || RelPath[0] == '\\' || RelPath[0] == '/') return std::string();
  std::size_t start = 0;
  while (start <= RelPath.size()) {
    std::size_t end = RelPath.find_first_of("\\/", start);
    if (end == std::string::npos) end = RelPath.size();
    if (end - start == 2 && RelPath[start] == '.' && RelPath[start + 1] == '.') return std::string();
    start = end + 1;
  }
  std::string path = Root;
  path.reserve(Root.size() + RelPath.size());
  for (char c : RelPath) path.push_back(c == '\\' ? '/' : c);
  return path;
}

// Reports path Index (its position among the paths still kept) to the front.
void Report(ISyncFront* Front, const std::string& FullName, std::size_t Index, std::size_t Removed,
            std::size_t Count) {
  if (!Front) return;
  Front->Notify(FullName, mkTrace);
  Front->Progress(static_cast<std::int32_t>(Index - Removed), static_cast<std::int32_t>(Count - Removed) - 1);
}

// Runs the digests; Keep[i] tells which paths could be opened.
void DigestPaths(const std::string& Root, const TStringList& Paths, ISyncFront* Front, TDigestKind Kind,
                 TResults& Results, std::vector<char>& Keep) {
  const std::string root = IncludeTrailingPathDelimiter(Root);
  const std::size_t count = static_cast<std::size_t>(Paths.Count());
  Keep.assign(count, 0);
  const int threads = LineMakerThreads();
  std::unique_ptr<TDigestPool> pool;
  std::unique_ptr<char[]> buffer;
  if (threads > 1 && count > 1) pool = std::make_unique<TDigestPool>(threads, Kind, Results);
  else buffer.reset(new char[kDigestBlockSize]);
  std::size_t removed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string fullName = NativeBelow(root, Paths[static_cast<int>(i)]);
    Report(Front, fullName.empty() ? root + Paths[static_cast<int>(i)] : fullName, i, removed, count);
    TFileHandle handle = fullName.empty() ? TFileHandle() : OpenTreeFile(fullName);
    if (!handle.Valid()) {
      ++removed;
      continue;
    }
    Keep[i] = 1;
    if (pool) pool->Submit(i, std::move(handle));
    else Digest(Kind, handle.Get(), buffer.get(), Results, i, nullptr);
  }
  if (pool) pool->Wait();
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

std::atomic<int> gThreadOverride{0};

int DefaultThreads() {
  static const int threads = [] {
    if (const char* env = std::getenv("ORVEX_THREADS")) {
      int value = std::atoi(env);
      if (value > 0) return value > 256 ? 256 : value;
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
  }();
  return threads;
}

}  // namespace

int LineMakerThreads() {
  int threads = gThreadOverride.load();
  return threads > 0 ? threads : DefaultThreads();
}

void SetLineMakerThreads(int Threads) { gThreadOverride = Threads > 0 ? Threads : 0; }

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
  ReplaceKept(Paths, keep, [&](std::size_t i, const std::string& path) { return MakeSFVLine(path, results.CRC[i]); });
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
