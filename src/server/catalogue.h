#pragma once
// TCatalogue: one published tree of the sync server, with its settings, its
// lists and the files a client may download.
//
// Lists are built by Refresh() on the catalogue's builder thread, never
// while a client waits: a scan in the CSV form (time and size) tells what
// changed, and only changed files are digested again for the MD5 and SFV
// forms. Every complete build replaces the published snapshot at once, so
// readers always see one consistent list; the snapshots are also stored
// (in the catalogue's folder, or in the server's state folder when that is
// not writable), and the next start reuses their digests.
//
// A relay's catalogue is itself the target of a sync from an upstream
// server; "relaylist" names that sync's list file. Such a catalogue is
// published only in a clean state: while the sync's ".dirty" marker beside
// that list exists, or when the marker or the list changed during a build,
// the new build is not published (the last one stays) and the builder looks
// again every second. The list and its marker are not published themselves.
//
// Threads: Refresh() runs on one thread at a time (the builder); every other
// operation may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/file_filter.h"
#include "platform/directory_enum.h"
#include "platform/event.h"
#include "server/served_file_cache.h"
#include "server/server_config.h"
#include "sync/hash_list.h"
#include "util/string_list.h"

namespace orvex {

// One complete build of a catalogue's lists.
struct TCatalogueSnapshot {
  // The list text of each kind that was wanted when it was built, indexed
  // by TListKind; an empty pointer for a kind
  // that was not built.
  TByListKind<std::shared_ptr<const std::string>> Lists;
  // Relative path ("\" between components) -> CSV data (time;size) of every
  // published file.
  std::unordered_map<std::string, std::string> Files;
};

class TCatalogue {
 public:
  // StateDir may be empty (lists of a read-only folder are then kept in
  // memory only). Loads the stored lists as the digest cache of the first
  // build; nothing is published before Refresh().
  // CacheBytes: the bytes of small files kept for FindKept (0: none).
  TCatalogue(const TCatalogueConfig& Config, const std::string& StateDir, std::int64_t CacheBytes = 0);

  const std::string& Name() const { return FName; }
  const std::string& Dir() const { return FDir; }

  // The settings text a client receives: the catalogue's settings without
  // the server's own keys, "master" always present, lines ended by CR LF.
  std::string SettingsText() const { return FSettingsText; }

  // The current snapshot; empty before the first build completed.
  std::shared_ptr<const TCatalogueSnapshot> Snapshot() const;

  // Makes Kind one of the kinds kept; true when it was not kept before, so
  // that the caller wakes the builder.
  bool Want(TListKind Kind);
  // True when a list of Kind is wanted but not in the snapshot yet.
  bool NeedsBuild() const;

  // The list of Kind, waiting for the builder when Kind was not kept so far
  // (the only wait a client can meet, once per kind); empty when Stop is set
  // while waiting.
  std::shared_ptr<const std::string> WaitList(TListKind Kind, const TEvent* Stop);

  // Scans the tree and builds every wanted kind; publishes a new snapshot
  // when anything changed and a relay's sync left the tree clean. Returns
  // true when it published. Throws EAbort
  // when Stop is set during the build (the snapshot stays as it was).
  bool Refresh(const TEvent* Stop);

  // The current snapshot, waiting for the first build when there is none
  // yet; empty only when Stop is set or the catalogue shuts down first.
  std::shared_ptr<const TCatalogueSnapshot> WaitSnapshot(const TEvent* Stop) const;

  // The full native path of the published file RelPath, or "" when RelPath
  // is not a safe relative path, is not published, or resolves outside the
  // catalogue's root; Reason then says which, for the log. Before the first
  // build it waits for it (WaitSnapshot).
  std::string ResolveFile(const std::string& RelPath, std::string& Reason,
                          const TEvent* Stop = nullptr) const;

  // Opens the published file RelPath for reading beneath the catalogue's
  // real root, following no link out of it even when the tree changes after
  // the check (ResolveFile, then an open that follows no link at all). An
  // invalid handle with Reason set when it is refused (not a safe name, not
  // published, outside the root, gone, not a regular file); with Reason
  // empty and LastOSError() set when it cannot be opened (no permission).
  // Root: the real root from OpenRoot, which a run of opens (a batch)
  // shares.
  TFileHandle OpenServedFile(const TFileHandle& Root, const std::string& RelPath, std::string& Reason,
                             const TEvent* Stop = nullptr) const;
  // The catalogue's real root, opened for OpenServedFile.
  TFileHandle OpenRoot() const;
  // The kept content of the published file RelPath while it is the file it
  // was read from (TServedFileCache), found beneath Root (from OpenRoot);
  // nullptr when none is kept or RelPath is not published.
  std::shared_ptr<const TServedFileCache::TEntry> FindKept(const TFileHandle& Root,
                                                           const std::string& RelPath,
                                                           const TEvent* Stop) const;
  // Offers the whole content of the published file RelPath, read from a
  // handle of OpenServedFile whose facts were Info, for FindKept.
  void Keep(const std::string& RelPath, const TFileInfo& Info, std::span<const std::uint8_t> Bytes) const;

  // The modes answer of the wire extensions: the permission bits of each
  // published file, a link's by what it names inside the root; a file
  // gone or leading out is left out. Waits for the first build, as
  // ResolveFile.
  std::string ModesText(const TEvent* Stop = nullptr) const;

  // Where the list of Kind is stored ("" when it is kept in memory only).
  std::string StoredListPath(TListKind Kind) const;
  // The paths of the lists stored in the catalogue's folder, every kind.
  std::vector<std::string> StoreNames() const;
  // Leaves the file Path out of this catalogue's scans when it lies in its
  // tree (another catalogue's stored list). Before the builder starts.
  void ExcludeFromScan(const std::string& Path);

  // The builder: Refresh() now, then again every RescanSeconds (0: only
  // when a new kind is wanted) until Shutdown() or Stop. Failures of a build
  // are logged and the last snapshot stays published.
  void RunBuilder(int RescanSeconds, const TEvent* Stop);
  // Ends RunBuilder (a running build stops at its next file) and every
  // WaitList.
  void Shutdown();

 private:
  // RelPath is a safe name that the current snapshot publishes (waiting
  // for the first build): what a served file must be.
  bool IsPublishedName(const std::string& RelPath, const TEvent* Stop) const;
  std::string StoreName(TListKind Kind) const;  // in the catalogue's folder
  std::string StatePath(TListKind Kind) const;  // in the state folder ("" without one)
  bool NeedsBuildLocked() const;
  void StoreList(TListKind Kind, const std::string& Text);
  void LoadStored();
  // What tells a relay's sync is at work: its marker, and its list's identity.
  struct TSyncState {
    bool Dirty = false;
    std::int64_t ListTime = 0, ListSize = -1;
    std::uint64_t ListInode = 0;
    bool operator==(const TSyncState&) const = default;
  };
  TSyncState SyncState() const;
  // True (and logged once) when a relay's sync holds the catalogue back.
  bool HeldBack(const TSyncState& Before, const TSyncState& After);

  std::string FName;
  std::string FDir;      // no trailing "/"
  std::string FRealDir;  // FDir with links resolved, trailing "/"
  std::string FStateDir;
  std::string FStem;    // stored list name without extension, relative to FDir
  std::string FOwnExt;  // extension of the stored MD5 list
  std::string FSettingsText;
  TFileFilter FFilter;
  std::string FRelayList;  // full path of the relay sync's list; empty: no relay
  bool FHeld = false;      // the last build was held back (builder only)

  mutable TServedFileCache FKept;
  mutable std::mutex FLock;
  mutable std::condition_variable FBuilt;  // a snapshot was published
  std::condition_variable FWake;           // the builder has work, or must stop
  std::atomic<bool> FStopping{false};
  TByListKind<bool> FWanted;
  std::shared_ptr<const TCatalogueSnapshot> FSnapshot;
  // Only the builder touches these: the last scan and its digest lines.
  std::unordered_map<std::string, std::string> FCacheFiles;
  TByListKind<std::unordered_map<std::string, std::string>> FCacheLines;
  // The left-out names of the last scan, as logged: a name is logged when it
  // first appears, not at every rescan.
  std::set<std::string> FLeftOutLines;
  TByListKind<bool> FStoreInState;
};

using TCataloguePtr = std::shared_ptr<TCatalogue>;

// Makes catalogues that share a tree live together: each leaves the lists
// the others store in its tree out of its scans. Throws Exception naming
// both when two catalogues would store their lists under one name. The
// catalogues of Running (their builders run already) are checked but not
// changed: the caller makes sure that no list of another lies in their
// trees, unless it did so when they were first separated.
void SeparateCatalogues(const std::vector<TCataloguePtr>& Catalogues,
                        const std::vector<TCataloguePtr>& Running = {});

// The kind a client's settings ask for: by the extension of its "list"
// value as the sync job chooses it (".csv" or none -> CSV, ".sfv" -> SFV,
// any other -> MD5).
TListKind ListKindOfSettings(const TStringList& Settings);

}  // namespace orvex
