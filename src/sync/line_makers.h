#pragma once
// The line makers: turn a list of relative paths, in place, into list lines
// of one form (catalogue/list_format.h), dropping without a message the
// files that cannot be opened or read to their end (MD5, SFV) or no longer
// exist or are directories (CSV).
//
// For every path, in list order and on the calling thread, Front (when not
// null) gets Notify(full path, mkTrace) and then Progress(index, count - 1),
// before the file is opened; a dropped path gives its index to the next one.
// An exception from the front (the user's cancel) propagates at once and
// leaves Paths in an intermediate state, which the caller discards.
//
// MakeMD5Lines and MakeSFVLines digest several files at once on a pool of
// LineMakerThreads() threads, ahead of the reports; the lines and the
// front's calls are exactly those of a one-thread run (a path is reported
// once the paths before it are finished), and a cancel stops the pool's
// reads at once. TDigestLines is the same pool fed one path at a time, so a
// walk's files are digested while the walk goes on.

#include <cstddef>
#include <memory>
#include <string>

#include "sync/hash_list.h"
#include "sync/sync_front.h"
#include "util/string_list.h"

namespace orvex {

// Each remaining path becomes digest + " *" + path.
void MakeMD5Lines(const std::string& Root, TStringList& Paths, ISyncFront* Front);
// Each remaining path becomes path + " " + CRC (8 upper-case hex digits),
// and the header line kSFVHeader is inserted first (also for no paths).
void MakeSFVLines(const std::string& Root, TStringList& Paths, ISyncFront* Front);
// Each remaining path becomes its CSV line (path, last-write time, size).
void MakeCSVLines(const std::string& Root, TStringList& Paths, ISyncFront* Front);

// MD5 lines (Kind lkMD5) or SFV lines (any other kind) of the paths below
// Root added one at a time: each goes to the pool's workers as it comes
// (the largest of those waiting first), and Finish gives exactly the lines
// and the front's calls of MakeMD5Lines or MakeSFVLines over all the paths
// added, in the order added. Without Finish (an exception on the way) the
// destructor stops the reads at once. MaxPaths, when known, keeps the pool
// from starting more threads than there will be paths.
class TDigestLines {
 public:
  TDigestLines(TListKind Kind, const std::string& Root, std::size_t MaxPaths = static_cast<std::size_t>(-1));
  ~TDigestLines();
  TDigestLines(const TDigestLines&) = delete;
  TDigestLines& operator=(const TDigestLines&) = delete;

  void Add(std::string RelPath);
  // Reports every path to Front (see above) and replaces Lines by the lines
  // of the paths that could be read. Called once.
  void Finish(ISyncFront* Front, TStringList& Lines);

 private:
  class TPool;
  std::unique_ptr<TPool> FPool;
};

// The number of threads the digesting line makers use (WorkerThreads of
// catalogue/worker_threads.h: ORVEX_THREADS, or the number of cores).
int LineMakerThreads();
// Overrides the thread count (tests, benchmarks); 0 restores the default.
void SetLineMakerThreads(int Threads);

}  // namespace orvex
