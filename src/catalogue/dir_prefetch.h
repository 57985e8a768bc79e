#pragma once
// TDirPrefetch lists a tree's directories on worker threads ahead of the
// walk that needs them, so that a walk's system calls run on all cores while
// the walk itself stays one thread in one order. Each listing comes sorted
// by list key (see ReadListing); a walk takes it by path, and reads one
// itself that is not ready yet, rather than wait for a worker that may be
// waiting for a core.
//
// The workers descend, depth first, into every subdirectory the caller's
// MayDescend accepts, except into a directory already on its own path (a
// link cycle). What the walk never takes is read in vain and dropped at the
// end; at most about Ahead entries wait untaken at any time. Thread
// rules: one thread (the walk's) calls Take; the destructor stops and joins
// the workers.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/directory_enum.h"

namespace orvex {

// A directory's entries, sorted so that a pre-order walk yields its lines in
// list order: by list key (a directory's name followed by "\", since its
// files' keys continue that way), without regard to case, bytes deciding
// among keys equal so.
struct TListing {
  bool Opened = false;  // a missing or unreadable directory has no entries
  std::uint64_t Device = 0, Inode = 0;
  std::vector<TDirEntry> Entries;
};

// Lists Dir (native, trailing "/") on the calling thread, with the entries'
// facts when Facts (see TDirEnum).
TListing ReadListing(const std::string& Dir, bool Facts);

inline constexpr std::size_t kPrefetchAhead = 1 << 17;

class TDirPrefetch {
 public:
  // Whether the workers should enter the subdirectory Entry of the directory
  // whose path below the root is RelDir ("\"-separated, trailing "\" unless
  // empty). Called on the workers: must be safe from any thread.
  using TMayDescend = std::function<bool(const std::string& RelDir, const TDirEntry& Entry)>;

  // Reads ahead below Root (native, trailing "/") on up to Threads workers,
  // started as the walk finds directories for them; they pause while Ahead
  // entries of theirs wait for the walk.
  TDirPrefetch(const std::string& Root, bool Facts, int Threads, TMayDescend MayDescend,
               std::size_t Ahead = kPrefetchAhead);
  ~TDirPrefetch();
  TDirPrefetch(const TDirPrefetch&) = delete;
  TDirPrefetch& operator=(const TDirPrefetch&) = delete;

  // The listing of Dir (native, trailing "/"), read ahead or now.
  TListing Take(const std::string& Dir);

 private:
  // The directories on a queued directory's path, for the cycle guard.
  struct TAncestor {
    std::uint64_t Device, Inode;
    std::shared_ptr<const TAncestor> Parent;
  };
  // tsTaken: the walk reads it itself (a worker may still be reading it).
  enum class TState { tsQueued, tsReading, tsReady, tsTaken };
  struct TSlot {
    TState State = TState::tsQueued;
    TListing Listing;
    std::string RelDir;  // of the directory, "\"-separated, trailing "\" unless empty
    std::shared_ptr<const TAncestor> Parent;
  };
  struct TChild {
    std::string Dir, RelDir;
    std::shared_ptr<const TAncestor> Parent;
  };

  void Work();
  // Starts workers, up to FThreads, for the Queued directories; on the
  // walk's thread, without the lock.
  void AddWorkers(std::size_t Queued);
  // The subdirectories of the directory Dir of Slot that the workers enter.
  std::vector<TChild> ChildrenOf(const TSlot& Slot, const std::string& Dir, const TListing& Listing) const;
  // Queues Children before everything queued and wakes workers for them;
  // with the lock held.
  void Queue(std::vector<TChild>& Children);

  const bool FFacts;
  const TMayDescend FMayDescend;
  const std::size_t FAheadLimit;
  const std::size_t FThreads;
  std::mutex FMutex;
  // A worker is woken for a queued directory, or for the end; the walk
  // never waits.
  std::condition_variable FWorkQueued;
  std::deque<std::string> FTasks;  // directories to read, the next at the front
  std::unordered_map<std::string, TSlot> FSlots;
  std::size_t FAhead = 0;  // entries in ready slots
  bool FStop = false;
  int FBusy = 0;                      // directories being read now
  std::vector<std::thread> FWorkers;  // the walk's thread only
};

}  // namespace orvex
