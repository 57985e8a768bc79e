#include "catalogue/dir_prefetch.h"

#include <algorithm>
#include <utility>

#include "util/text_compare.h"

namespace orvex {

// The workers share one queue of directories in walk order (a directory's
// subdirectories go to its front, first one first, so the queue runs depth
// first like the walk) and one table of slots by path. A slot is queued,
// being read (by a worker, or by the walk when it got there first) or ready.
// Reading happens outside the lock; the lock guards only the queue and the
// table.

TListing ReadListing(const std::string& Dir, bool Facts) {
  TListing listing;
  TDirEnum entries(Dir, Facts);
  if (!entries.Open()) return listing;
  listing.Opened = true;
  listing.Device = entries.Device();
  listing.Inode = entries.Inode();
  TDirEntry entry;
  while (entries.Next(entry)) listing.Entries.push_back(std::move(entry));
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(listing.Entries.size());
  for (std::size_t i = 0; i < listing.Entries.size(); ++i) {
    std::string key = listing.Entries[i].Name;
    if (listing.Entries[i].Kind == TEntryKind::ekDirectory) key.push_back('\\');
    keys.emplace_back(std::move(key), i);
  }
  // Keys equal without regard to case are one list key: their bytes decide
  // which comes first, so every machine keeps the same one.
  std::sort(keys.begin(), keys.end(), [](const auto& A, const auto& B) {
    int order = CompareTextLocale(A.first, B.first);
    return order != 0 ? order < 0 : A.first < B.first;
  });
  std::vector<TDirEntry> sorted;
  sorted.reserve(keys.size());
  for (const auto& key : keys) sorted.push_back(std::move(listing.Entries[key.second]));
  listing.Entries = std::move(sorted);
  return listing;
}

TDirPrefetch::TDirPrefetch(const std::string& Root, bool Facts, int Threads, TMayDescend MayDescend,
                           std::size_t Ahead)
    : FFacts(Facts),
      FMayDescend(std::move(MayDescend)),
      FAheadLimit(Ahead),
      FThreads(Threads > 0 ? static_cast<std::size_t>(Threads) : 0),
      FWorkers([this] { Work(); }) {
  // The walk reads the root itself; a tree without subdirectories starts no
  // thread.
  FSlots.emplace(Root, TSlot{});
  FTasks.push_back(Root);
}

void TDirPrefetch::AddWorkers(std::size_t Queued) { FWorkers.Want(std::min(FThreads, Queued)); }

TDirPrefetch::~TDirPrefetch() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FWorkQueued.notify_all();
  FWorkers.Join();
}

TDirPrefetch::TChildren TDirPrefetch::ChildrenOf(const TSlot& Slot, const std::string& Dir,
                                                 const TListing& Listing) const {
  TChildren children;
  // A directory already on its own path is a link cycle: the walk reports
  // it and goes no further, and neither do the workers.
  for (const TAncestor* up = Slot.Parent.get(); up; up = up->Parent.get())
    if (up->Device == Listing.Device && up->Inode == Listing.Inode) return children;
  std::shared_ptr<const TAncestor> self;
  for (const TDirEntry& entry : Listing.Entries) {
    if (entry.Kind != TEntryKind::ekDirectory || !FMayDescend(Slot.RelDir, entry)) continue;
    if (!self)
      self = std::make_shared<const TAncestor>(TAncestor{Listing.Device, Listing.Inode, Slot.Parent});
    TSlot slot;
    slot.RelDir = Slot.RelDir + entry.Name + "\\";
    slot.Parent = self;
    children.Order.push_back(Dir + entry.Name + "/");
    children.Slots.emplace(children.Order.back(), std::move(slot));
  }
  return children;
}

std::size_t TDirPrefetch::Queue(TChildren& Children) {
  FSlots.merge(Children.Slots);  // what stays behind is in the table already
  std::size_t queued = 0;
  // To the front, first child first: the queue follows the walk.
  for (auto dir = Children.Order.rbegin(); dir != Children.Order.rend(); ++dir) {
    if (Children.Slots.count(*dir)) continue;
    FTasks.push_front(std::move(*dir));
    ++queued;
  }
  return std::min(queued, FIdle);
}

void TDirPrefetch::Wake(std::size_t Workers) {
  for (std::size_t i = 0; i < Workers; ++i) FWorkQueued.notify_one();
}

void TDirPrefetch::Work() {
  std::unique_lock<std::mutex> lock(FMutex);
  while (true) {
    ++FIdle;
    FWorkQueued.wait(lock, [this] {
      return FStop || (!FTasks.empty() && FAhead < FAheadLimit) || (FTasks.empty() && FBusy == 0);
    });
    --FIdle;
    if (FStop || FTasks.empty()) {
      // Stopped, or the whole tree is read: the other workers end too.
      FWorkQueued.notify_all();
      return;
    }
    std::string dir = std::move(FTasks.front());
    FTasks.pop_front();
    auto found = FSlots.find(dir);
    if (found == FSlots.end() || found->second.State != TState::tsQueued) continue;  // the walk took it
    TSlot& slot = found->second;  // stays in place while the table grows
    slot.State = TState::tsReading;
    const TSlot task{TState::tsReading, slot.RelDir, slot.Parent};
    ++FBusy;
    lock.unlock();
    TListing listing = ReadListing(dir, FFacts);
    TChildren children = ChildrenOf(task, dir, listing);
    lock.lock();
    --FBusy;
    const bool taken =
        slot.State == TState::tsTaken;  // the walk read it meanwhile, and queued its subdirectories
    FSlots.erase(dir);
    if (taken) continue;
    const std::size_t wake = Queue(children);
    FAhead += listing.Entries.size();
    FReady.emplace_back(std::move(dir), std::move(listing));
    if (wake > 0) {
      lock.unlock();
      Wake(wake);
      lock.lock();
    }
  }
}

TListing TDirPrefetch::Take(const std::string& Dir) {
  auto mine = FOwned.find(Dir);
  if (mine == FOwned.end()) {
    // One hold of the lock takes every listing the workers have finished
    // since the last, so that the walk seldom waits for the lock.
    std::vector<std::pair<std::string, TListing>> ready;
    TSlot task;
    bool read = false, workerHasIt = false;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      const bool paused = FAhead >= FAheadLimit;
      FAhead -= FTakenEntries;
      FTakenEntries = 0;
      if (paused && FAhead < FAheadLimit) FWorkQueued.notify_all();
      ready.swap(FReady);
      auto found = FSlots.find(Dir);
      if (found != FSlots.end()) {
        // Not read yet, or being read by a worker that may be waiting for a
        // core: the walk reads it itself rather than wait, and a worker's
        // result is dropped.
        workerHasIt = found->second.State == TState::tsReading;
        found->second.State = TState::tsTaken;
        task = {TState::tsTaken, found->second.RelDir, found->second.Parent};
        ++FBusy;  // the workers wait for its subdirectories
        read = true;
      }
    }
    for (auto& [dir, listing] : ready) FOwned.emplace(std::move(dir), std::move(listing));
    if (read) return ReadItself(Dir, task, workerHasIt);
    mine = FOwned.find(Dir);
    if (mine == FOwned.end()) return ReadListing(Dir, FFacts);  // not on the workers' way
  }
  TListing listing = std::move(mine->second);
  FOwned.erase(mine);
  FTakenEntries += listing.Entries.size();
  return listing;
}

TListing TDirPrefetch::ReadItself(const std::string& Dir, const TSlot& Task, bool WorkerHasIt) {
  TListing listing = ReadListing(Dir, FFacts);
  TChildren children = ChildrenOf(Task, Dir, listing);
  std::unique_lock<std::mutex> lock(FMutex);
  --FBusy;
  if (!WorkerHasIt) FSlots.erase(Dir);  // otherwise the worker does, when it is done
  const std::size_t wake = Queue(children);
  const bool done = FTasks.empty() && FBusy == 0;  // nothing more: the workers end
  const std::size_t queued = FTasks.size();
  lock.unlock();
  if (done)
    FWorkQueued.notify_all();
  else
    Wake(wake);
  AddWorkers(queued);
  return listing;
}

}  // namespace orvex
