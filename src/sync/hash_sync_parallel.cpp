// THashSync: the parallel apply loop. The job's thread walks the change list
// in order and hands each independent add or change to a pool of workers
// (TransferConcurrently), keeping at most a small window of entries under
// way; it takes the results back strictly in list order and reports each one
// as the serial loop would (Progress, CompleteTransfer, FinishOperation), so
// the front sees the same lines in the same order. An entry that must keep
// its place against the others (a delete, a refused path, the running
// program, a path at, above or below one under way) first waits until every
// entry before it is reported, then runs alone on the job's thread.
//
// A stop (FinishOperation throwing under policy 1 or 2, or an error from a
// worker) drops the entries not yet started. The ones already running finish
// (each copy is atomic, so none is left half-written); those that finished
// get their result lines after the stopping one, since they did change the
// target, and the run ends with the stopping error. A cancel (EAbort) only
// waits for the running ones and reports nothing more.

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <unordered_map>

#include "base/exceptions.h"
#include "catalogue/worker_threads.h"
#include "log/custom_log.h"
#include "platform/process.h"
#include "sync/change_list.h"
#include "sync/hash_sync.h"
#include "sync/operation_pool.h"
#include "sync/sync_paths.h"
#include "sync/sync_texts.h"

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

struct TUnderWay {
  int Index;
  std::string Path;  // native relative path, as TPathsInFlight knows it
  std::future<THashSync::TTransferResult> Result;
};

}  // namespace

int THashSync::ParallelOperations() const { return std::min(WorkerThreads(), kMaxApplyWorkers); }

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
  // Enough to keep every worker busy while the job's thread reports, few
  // enough that a stop finds little done beyond the failed entry.
  const std::size_t window = 2 * static_cast<std::size_t>(Workers);
  const int last = Changes.Count() - 1;
  int result = 0;
  TPathsInFlight inFlight;
  std::deque<TUnderWay> underWay;
  TOperationPool pool(Workers);  // after underWay: it stops before the futures go
  auto count = [&](bool Ok) { Ok ? ++result : ++FFailedCount; };
  auto reportFirst = [&] {
    TUnderWay& first = underWay.front();
    TTransferResult done = first.Result.get();  // what the worker threw comes out here
    inFlight.Remove(first.Path);
    const std::string& relPath = Changes[first.Index];
    int code = static_cast<int>(Changes.Objects(first.Index));
    FFront->Progress(first.Index, last);
    CompleteTransfer(relPath, code, done);
    bool ok = done.Ok;
    underWay.pop_front();
    count(FinishOperation(std::move(done.Line), ok, done.ErrorCode, done.ErrorText, relPath));
  };
  try {
    for (int i = 0; i <= last; ++i) {
      const std::string& relPath = Changes[i];
      int code = static_cast<int>(Changes.Objects(i));
      if (RunsAlone(relPath, code)) {
        while (!underWay.empty()) reportFirst();
        FFront->Progress(i, last);
        count(ApplyOperation(relPath, code));
        continue;
      }
      std::string path = ToNativeRelPath(relPath);
      if (inFlight.Conflicts(path))
        while (!underWay.empty()) reportFirst();
      while (underWay.size() >= window) reportFirst();
      inFlight.Add(path);
      underWay.push_back({i, std::move(path), pool.Submit<TTransferResult>([this, relPath, code] {
                            return TransferConcurrently(relPath, code);
                          })});
    }
    while (!underWay.empty()) reportFirst();
  } catch (const EAbort&) {
    throw;  // the pool drops what has not started and waits for the rest
  } catch (...) {
    pool.Stop();
    for (TUnderWay& later : underWay) {
      TTransferResult done;
      try {
        done = later.Result.get();
      } catch (...) {
        continue;  // dropped before it started, or it failed without a result
      }
      const std::string& relPath = Changes[later.Index];
      Notify(done.Line + std::string(kResultPart) + (done.Ok ? "1" : "0"), mkFileOp);
      if (!done.Ok) Notify(OperationErrorText(done.ErrorCode, done.ErrorText, relPath), kLogError);
    }
    throw;
  }
  return result;
}

}  // namespace orvex
