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
      FThreads(Threads > 0 ? static_cast<std::size_t>(Threads) : 0) {
  // The walk reads the root itself; a tree without subdirectories starts no
  // thread.
  FSlots.emplace(Root, TSlot{});
  FTasks.push_back(Root);
}

void TDirPrefetch::AddWorkers(std::size_t Queued) {
  while (FWorkers.size() < FThreads && FWorkers.size() < Queued) FWorkers.emplace_back([this] { Work(); });
}

TDirPrefetch::~TDirPrefetch() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FWorkQueued.notify_all();
  for (auto& worker : FWorkers) worker.join();
}

std::vector<TDirPrefetch::TChild> TDirPrefetch::ChildrenOf(const TSlot& Slot, const std::string& Dir,
                                                           const TListing& Listing) const {
  std::vector<TChild> children;
  // A directory already on its own path is a link cycle: the walk reports
  // it and goes no further, and neither do the workers.
  for (const TAncestor* up = Slot.Parent.get(); up; up = up->Parent.get())
    if (up->Device == Listing.Device && up->Inode == Listing.Inode) return children;
  std::shared_ptr<const TAncestor> self;
  for (const TDirEntry& entry : Listing.Entries) {
    if (entry.Kind != TEntryKind::ekDirectory || !FMayDescend(Slot.RelDir, entry)) continue;
    if (!self)
      self = std::make_shared<const TAncestor>(TAncestor{Listing.Device, Listing.Inode, Slot.Parent});
    children.push_back({Dir + entry.Name + "/", Slot.RelDir + entry.Name + "\\", self});
  }
  return children;
}

void TDirPrefetch::Queue(std::vector<TChild>& Children) {
  // To the front, first child first: the queue follows the walk.
  for (auto child = Children.rbegin(); child != Children.rend(); ++child) {
    TSlot slot;
    slot.RelDir = std::move(child->RelDir);
    slot.Parent = std::move(child->Parent);
    if (!FSlots.emplace(child->Dir, std::move(slot)).second) continue;
    FTasks.push_front(std::move(child->Dir));
    FWorkQueued.notify_one();
  }
}

void TDirPrefetch::Work() {
  std::unique_lock<std::mutex> lock(FMutex);
  while (true) {
    FWorkQueued.wait(lock, [this] {
      return FStop || (!FTasks.empty() && FAhead < FAheadLimit) || (FTasks.empty() && FBusy == 0);
    });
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
    const TSlot task{TState::tsReading, {}, slot.RelDir, slot.Parent};
    ++FBusy;
    lock.unlock();
    TListing listing = ReadListing(dir, FFacts);
    std::vector<TChild> children = ChildrenOf(task, dir, listing);
    lock.lock();
    --FBusy;
    if (slot.State == TState::tsTaken) {
      FSlots.erase(dir);  // the walk read it meanwhile, and queued its subdirectories
      continue;
    }
    Queue(children);
    FAhead += listing.Entries.size();
    slot.Listing = std::move(listing);
    slot.State = TState::tsReady;
  }
}

TListing TDirPrefetch::Take(const std::string& Dir) {
  std::unique_lock<std::mutex> lock(FMutex);
  auto found = FSlots.find(Dir);
  if (found == FSlots.end()) {
    // Not on the workers' way (they do not enter every kind of directory).
    lock.unlock();
    return ReadListing(Dir, FFacts);
  }
  TSlot& slot = found->second;
  if (slot.State == TState::tsReady) {
    TListing listing = std::move(slot.Listing);
    const bool paused = FAhead >= FAheadLimit;
    FAhead -= listing.Entries.size();
    FSlots.erase(found);
    if (paused && FAhead < FAheadLimit) FWorkQueued.notify_all();
    return listing;
  }
  // Not read yet, or being read by a worker that may be waiting for a core:
  // the walk reads it itself rather than wait, and a worker's result is
  // dropped. Its subdirectories go to the workers as before.
  const bool workerHasIt = slot.State == TState::tsReading;
  slot.State = TState::tsTaken;
  const TSlot task{TState::tsTaken, {}, slot.RelDir, slot.Parent};
  ++FBusy;  // the workers wait for its subdirectories
  lock.unlock();
  TListing listing = ReadListing(Dir, FFacts);
  std::vector<TChild> children = ChildrenOf(task, Dir, listing);
  lock.lock();
  --FBusy;
  if (!workerHasIt) FSlots.erase(Dir);  // otherwise the worker does, when it is done
  Queue(children);
  if (FTasks.empty() && FBusy == 0) FWorkQueued.notify_all();  // nothing more: the workers end
  const std::size_t queued = FTasks.size();
  lock.unlock();
  AddWorkers(queued);
  return listing;
}

}  // namespace orvex
