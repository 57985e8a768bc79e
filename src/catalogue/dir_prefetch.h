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
#include <unordered_map>
#include <vector>

#include "catalogue/thread_starter.h"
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
  // A finished listing leaves the table for FReady.
  enum class TState { tsQueued, tsReading, tsTaken };
  struct TSlot {
    TState State = TState::tsQueued;
    std::string RelDir;  // of the directory, "\"-separated, trailing "\" unless empty
    std::shared_ptr<const TAncestor> Parent;
  };
  // Subdirectories to queue, made ready outside the lock: under it they
  // are only spliced into the table and the queue.
  struct TChildren {
    std::unordered_map<std::string, TSlot> Slots;
    std::vector<std::string> Order;  // the walk's order
  };

  void Work();
  // Asks for workers, up to FThreads, for the Queued directories; on the
  // walk's thread, without the lock.
  void AddWorkers(std::size_t Queued);
  // The subdirectories of the directory Dir of Slot that the workers enter.
  TChildren ChildrenOf(const TSlot& Slot, const std::string& Dir, const TListing& Listing) const;
  // Queues Children before everything queued, with the lock held; returns
  // how many sleeping workers to wake for them (after the lock is released).
  std::size_t Queue(TChildren& Children);
  void Wake(std::size_t Workers);
  // The walk's own read of Dir, which the workers did not finish; FBusy
  // counts it already.
  TListing ReadItself(const std::string& Dir, const TSlot& Task, bool WorkerHasIt);

  const bool FFacts;
  const TMayDescend FMayDescend;
  const std::size_t FAheadLimit;
  const std::size_t FThreads;
  std::mutex FMutex;
  // A worker is woken for a queued directory, or for the end; the walk
  // never waits.
  std::condition_variable FWorkQueued;
  std::deque<std::string> FTasks;                        // directories to read, the next at the front
  std::unordered_map<std::string, TSlot> FSlots;         // directories queued or being read
  std::vector<std::pair<std::string, TListing>> FReady;  // finished, for the walk to take over
  std::size_t FAhead = 0;                                // entries finished and not taken
  // The walk's own: the listings it took over, and the entries it took
  // since it last held the lock.
  std::unordered_map<std::string, TListing> FOwned;
  std::size_t FTakenEntries = 0;
  bool FStop = false;
  int FBusy = 0;          // directories being read now
  std::size_t FIdle = 0;  // workers waiting for a directory
  // Started off the walk's thread: the walk pays for one thread start.
  TThreadStarter FWorkers;
};

}  // namespace orvex
