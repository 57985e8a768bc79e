/*
 * Keeps small files' bytes in memory, in separately locked shards, under one shared byte budget.
 * Find hands out an entry only while the file's present facts match those stored with it, and
 * otherwise drops it. Entries are shared pointers, so a reader may go on using one after its
 * removal.
 */
#include "server/served_file_cache.h"

#include <algorithm>
#include <functional>

#include "platform/clock.h"

namespace orvex {
namespace {

// The change time also catches a rewrite whose size and write time were put back.
bool SameFile(const TFileInfo& A, const TFileInfo& B) {
  return A.Regular && B.Regular && A.Device == B.Device && A.Inode == B.Inode && A.Mode == B.Mode &&
         A.Size == B.Size && A.LastWrite == B.LastWrite && A.LastChange == B.LastChange;
}

}  // namespace

TServedFileCache::TServedFileCache(std::int64_t Budget, std::int64_t FileMax, TFileTime Settled)
    : FBudget(Budget), FFileMax(FileMax), FSettled(Settled) {}

TServedFileCache::TShard& TServedFileCache::ShardOf(const std::string& RelPath) {
  return FShards[std::hash<std::string>{}(RelPath) % FShards.size()];
}

std::shared_ptr<const TServedFileCache::TEntry> TServedFileCache::Find(const TFileHandle& Root,
                                                                       const std::string& RelPath) {
  std::shared_ptr<const TEntry> entry;
  {
    TShard& shard = ShardOf(RelPath);
    std::lock_guard lock(shard.Lock);
    auto found = shard.Files.find(RelPath);
    if (found == shard.Files.end()) return nullptr;
    entry = found->second;
  }
  // Looked up after the shard lock is released, so a slow disk does not block the shard.
  TFileInfo now;
  if (GetEntryInfo(Root, RelPath, now) && SameFile(now, entry->Info)) return entry;
  Drop(RelPath, entry);
  return nullptr;
}

void TServedFileCache::Keep(const std::string& RelPath, const TFileInfo& Info,
                            std::span<const std::uint8_t> Bytes) {
  const auto size = static_cast<std::int64_t>(Bytes.size());
  if (FBudget <= 0 || !Info.Regular || size != Info.Size || size > FFileMax) return;
  // A file changed this recently could change again within one timestamp step, which SameFile
  // would miss.
  if (FileTimeNow() - std::max(Info.LastChange, Info.LastWrite) < FSettled) return;
  // Reserves before copying, so parallel calls cannot jointly pass the budget: with 90 of 100
  // kept, 20 more gives 110 and is taken back.
  if (FKept.fetch_add(size) + size > FBudget) {
    FKept.fetch_sub(size);
    return;
  }
  auto entry = std::make_shared<TEntry>(TEntry{Info, {Bytes.begin(), Bytes.end()}});
  TShard& shard = ShardOf(RelPath);
  std::lock_guard lock(shard.Lock);
  auto [at, added] = shard.Files.try_emplace(RelPath, std::move(entry));
  if (!added) FKept.fetch_sub(size);  // another connection kept it first
}

void TServedFileCache::Drop(const std::string& RelPath, const std::shared_ptr<const TEntry>& Entry) {
  TShard& shard = ShardOf(RelPath);
  std::lock_guard lock(shard.Lock);
  auto found = shard.Files.find(RelPath);
  // Comparing pointers spares a newer entry stored since Find looked, and stops two droppers
  // subtracting the size twice.
  if (found == shard.Files.end() || found->second != Entry) return;
  FKept.fetch_sub(static_cast<std::int64_t>(Entry->Bytes.size()));
  shard.Files.erase(found);
}

}  // namespace orvex
