// THashSync: the parallel apply loop. The job's thread walks the change list
// in order and hands the independent adds and changes to a pool of workers
// (TransferConcurrently), in batches of consecutive entries (of one directory
// unless the job says otherwise, so no two workers fight over a directory's
// lock), keeping a small window of batches under way; it takes the results
// back strictly in list order and reports each one as the serial loop would
// (Progress, CompleteTransfer, FinishOperation), so the front sees the same
// lines in the same order. An entry that must keep
// its place against the others (a delete, a refused path, the running
// program, a path at, above or below one under way) first waits until every
// entry before it is reported, then runs alone on the job's thread.
//
// A stop (FinishOperation throwing under policy 1 or 2, or an error from a
// worker) drops the entries not yet started, also those left in a batch under
// way; a worker whose entry failed for good under such a policy starts no
// more of its batch. The ones already running finish
// (each copy is atomic, so none is left half-written); those that finished
// get their result lines after the stopping one, since they did change the
// target, and the run ends with the stopping error. A cancel (EAbort) only
// waits for the running ones and reports nothing more.

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <future>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "catalogue/worker_threads.h"
#include "log/custom_log.h"
#include "platform/process.h"
#include "sync/change_list.h"
#include "sync/hash_sync.h"
#include "sync/operation_pool.h"
#include "sync/sync_paths.h"

namespace orvex {

namespace {

// The target paths of the entries under way, to tell whether a new entry
// names one of them, a directory above one, or a path below one.
class TPathsInFlight {
 public:
  bool Conflicts(const std::string& Path) const {
    if (FPaths.count(Path) != 0 || FDirs.count(Path) != 0) return true;
    for (std::size_t slash = Path.find('/'); slash != std::string::npos; slash = Path.find('/', slash + 1))
      if (FPaths.count(Path.substr(0, slash)) != 0) return true;
    return false;
  }
  void Add(const std::string& Path) { Count(Path, +1); }
  void Remove(const std::string& Path) { Count(Path, -1); }

 private:
  static void Step(std::unordered_map<std::string, int>& Map, const std::string& Key, int Delta) {
    if ((Map[Key] += Delta) == 0) Map.erase(Key);
  }
  void Count(const std::string& Path, int Delta) {
    Step(FPaths, Path, Delta);
    for (std::size_t slash = Path.find('/'); slash != std::string::npos; slash = Path.find('/', slash + 1))
      Step(FDirs, Path.substr(0, slash), Delta);
  }

  std::unordered_map<std::string, int> FPaths;
  std::unordered_map<std::string, int> FDirs;
};

// One entry's outcome on its worker.
struct TSlot {
  bool Ran = false;          // false: dropped after a stop, or after Error
  std::exception_ptr Error;  // what TransferConcurrently threw
  THashSync::TTransferResult Result;
};

// Consecutive entries with one parent directory, carried out in order by one
// worker: the directory's lock stays with one thread, and its handle is
// resolved once (TDirReuse).
struct TBatch {
  int First = 0;                   // index of its first entry in the change list
  std::vector<std::string> Paths;  // native relative paths, as TPathsInFlight knows them
  std::future<std::vector<TSlot>> Future;
  std::vector<TSlot> Slots;  // once taken from Future
  bool Taken = false;
  std::size_t Next = 0;  // the first slot not yet reported
};

std::string_view ParentOf(std::string_view Path) {
  std::size_t slash = Path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : Path.substr(0, slash);
}

// The most entries of one batch: enough to share a directory's handle, few
// enough that the workers spread over several directories.
constexpr std::size_t kBatchEntries = 32;

}  // namespace

int THashSync::ParallelOperations() const { return std::min(WorkerThreads(), kMaxApplyWorkers); }

std::size_t THashSync::TransferBatchSize() const { return kBatchEntries; }

bool THashSync::CompletesFailedTransfers() const { return FErrorMode == emBackup; }

std::unique_ptr<THashSync::TTransferBatch> THashSync::BeginTransferBatch(
    const std::vector<std::pair<std::string, int>>&) {
  return nullptr;
}

bool THashSync::RunsAlone(const std::string& RelPath, int Code) {
  if (Code != foAdd && Code != foChange) return true;
  if (!IsSafeRelPath(RelPath) || IsOwnFile(RelPath)) return true;  // refused, in its place
  return Code == foChange && FSelfInTarget && TargetPathOf(RelPath) == ExecutablePath();
}

int THashSync::ApplyConcurrently(const TStringList& Changes, int Workers) {
  // Opened here, before any worker runs: ResolveTarget opens it lazily, and
  // the workers must only read it.
  if ((!FTargetRoot.Valid() || FTargetRoot.Root() != FTargetDir) && !FTargetRoot.Open(FTargetDir))
    return ApplyInTurn(Changes);  // every entry fails as the serial loop reports it
  MakeAddedDirs(Changes);
  const std::size_t perWorker = std::max<std::size_t>(EntriesPerWorker(), 1);
  Workers = static_cast<int>(
      std::clamp<std::size_t>((static_cast<std::size_t>(Changes.Count()) + perWorker - 1) / perWorker, 1,
                              static_cast<std::size_t>(Workers)));
  // Enough batches to keep every worker busy while the job's thread reports.
  const std::size_t window = 2 * static_cast<std::size_t>(Workers);
  const int last = Changes.Count() - 1;
  int result = 0;
  TPathsInFlight inFlight;
  std::atomic<bool> stopping{false};
  std::deque<TBatch> underWay;
  TBatch next;
  // A short list is spread over all the workers rather than carried by a few.
  const std::size_t batchSize =
      std::clamp<std::size_t>(static_cast<std::size_t>(Changes.Count()) / static_cast<std::size_t>(Workers),
                              1, std::max<std::size_t>(TransferBatchSize(), 1));
  const bool oneDirectory = BatchesKeepToOneDirectory();
  TOperationPool pool(Workers);  // declared last: it stops before what its tasks use goes

  auto submit = [&] {
    if (next.Paths.empty()) return;
    std::vector<std::pair<std::string, int>> entries;
    for (std::size_t k = 0; k < next.Paths.size(); ++k) {
      int index = next.First + static_cast<int>(k);
      entries.emplace_back(Changes[index], static_cast<int>(Changes.Objects(index)));
    }
    next.Future = pool.Submit<std::vector<TSlot>>([this, &stopping, entries = std::move(entries)] {
      std::vector<TSlot> slots(entries.size());
      TDirReuse reuse;
      std::unique_ptr<TTransferBatch> batch;
      for (std::size_t k = 0; k < entries.size() && !stopping.load(); ++k) {
        slots[k].Ran = true;
        try {
          if (k == 0) batch = BeginTransferBatch(entries);
          slots[k].Result = TransferConcurrently(entries[k].first, entries[k].second, batch.get());
        } catch (...) {
          slots[k].Error = std::current_exception();
          break;
        }
        // This failure stops the run when its turn comes.
        if (!slots[k].Result.Ok && FErrorMode != emContinue && !CompletesFailedTransfers()) break;
      }
      return slots;
    });
    underWay.push_back(std::move(next));
    next = TBatch();
  };
  auto reportOne = [&] {
    TBatch& first = underWay.front();
    if (!first.Taken) {
      first.Slots = first.Future.get();
      first.Taken = true;
    }
    std::size_t k = first.Next++;
    inFlight.Remove(first.Paths[k]);
    int index = first.First + static_cast<int>(k);
    TSlot slot = std::move(first.Slots[k]);
    if (first.Next == first.Paths.size()) underWay.pop_front();
    if (slot.Error) std::rethrow_exception(slot.Error);
    const std::string& relPath = Changes[index];
    int code = static_cast<int>(Changes.Objects(index));
    FFront->Progress(index, last);
    CompleteTransfer(relPath, code, slot.Result);
    TTransferResult& done = slot.Result;
    if (FinishOperation(std::move(done.Line), done.Ok, done.ErrorCode, done.ErrorText, relPath))
      ++result;
    else
      ++FFailedCount;
  };
  auto drain = [&] {
    submit();
    while (!underWay.empty()) reportOne();
  };

  try {
    for (int i = 0; i <= last; ++i) {
      const std::string& relPath = Changes[i];
      int code = static_cast<int>(Changes.Objects(i));
      if (RunsAlone(relPath, code)) {
        drain();
        FFront->Progress(i, last);
        if (ApplyOperation(relPath, code))
          ++result;
        else
          ++FFailedCount;
        continue;
      }
      std::string path = ToNativeRelPath(relPath);
      if (inFlight.Conflicts(path)) drain();
      if (!next.Paths.empty() &&
          (next.Paths.size() >= batchSize || (oneDirectory && ParentOf(next.Paths.back()) != ParentOf(path))))
        submit();
      while (underWay.size() >= window) reportOne();
      if (next.Paths.empty()) next.First = i;
      inFlight.Add(path);
      next.Paths.push_back(std::move(path));
    }
    drain();
  } catch (const EAbort&) {
    stopping = true;
    throw;  // the pool drops what has not started and waits for the rest
  } catch (...) {
    stopping = true;
    pool.Stop();
    for (TBatch& batch : underWay) {
      if (!batch.Taken) {
        try {
          batch.Slots = batch.Future.get();
        } catch (...) {
          continue;  // dropped before it started
        }
      }
      for (std::size_t k = batch.Next; k < batch.Slots.size(); ++k) {
        const TSlot& slot = batch.Slots[k];
        if (!slot.Ran || slot.Error) continue;
        const TTransferResult& done = slot.Result;
        NotifyResultLine(done.Line, done.Ok);
        if (!done.Ok)
          Notify(
              OperationErrorText(done.ErrorCode, done.ErrorText, Changes[batch.First + static_cast<int>(k)]),
              kLogError);
      }
    }
    throw;
  }
  return result;
}

}  // namespace orvex
