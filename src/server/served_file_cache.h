#pragma once
// TServedFileCache: the bytes of a catalogue's small files, kept for the
// next client that asks for them. Many clients syncing the same tree at
// once would otherwise open, read and close every file once each, and
// those opens, on hundreds of connections, queue on the process's table of
// handles. A kept file is served only while the entry at its path (no link
// at its end) is still the file it was read from: the same device, inode,
// kind and mode, size, and times of last write and last change (a write, a
// rename, a new link or a mode change moves the last). A file changed a
// moment before it was read is not kept: a second change within the same
// tick of the file system's clock could leave its times as they were.
//
// Threads: any; the files are spread over shards, each with its own lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace orvex {

// The largest file kept, and the age of its last change a file must have
// to be kept (2 s).
inline constexpr std::int64_t kServedCacheFileMax = std::int64_t(256) << 10;
inline constexpr TFileTime kServedCacheSettled = TFileTime(2) * 10'000'000;

class TServedFileCache {
 public:
  struct TEntry {
    TFileInfo Info;                   // the file's facts when it was read
    std::vector<std::uint8_t> Bytes;  // its whole content
  };

  // Budget: the bytes kept at most (0: none).
  explicit TServedFileCache(std::int64_t Budget, std::int64_t FileMax = kServedCacheFileMax,
                            TFileTime Settled = kServedCacheSettled);

  // The kept content of RelPath (native, relative to the directory Root)
  // while the entry there is the file it was read from; nullptr otherwise
  // (a file found changed is dropped, so that its next read is kept).
  std::shared_ptr<const TEntry> Find(const TFileHandle& Root, const std::string& RelPath);
  // Keeps Bytes, the whole content of RelPath read from a handle whose
  // facts before the read were Info, when the file is regular, small, and
  // settled, and the budget has room.
  void Keep(const std::string& RelPath, const TFileInfo& Info, std::span<const std::uint8_t> Bytes);

 private:
  struct TShard {
    std::mutex Lock;
    std::unordered_map<std::string, std::shared_ptr<const TEntry>> Files;
  };
  TShard& ShardOf(const std::string& RelPath);
  // Drops Entry, when it is still the one kept for RelPath.
  void Drop(const std::string& RelPath, const std::shared_ptr<const TEntry>& Entry);

  const std::int64_t FBudget;
  const std::int64_t FFileMax;
  const TFileTime FSettled;
  std::atomic<std::int64_t> FKept{0};
  std::array<TShard, 32> FShards;
};

}  // namespace orvex
