#pragma once
// The directory walker: TFileLister enumerates a tree depth-first (pre-order,
// in the file system's order), applies the four mask lists to every entry
// and collects one line per accepted file; TCSVLister makes that line a CSV
// list line. ListFilterFiles and ListFilterCSV are the entry points the sync
// job uses.
//
// Relative paths use "\" between components and have no leading separator;
// the part below the root keeps the case the file system reports. Masks are
// matched by MatchMaskList (";", case-insensitive, "*" "%" "?" "_"). Left out
// without an error, each reported through FLeftOut (the log at level 4 when
// none is set) unless the filter excludes it anyway: names containing "\", a
// character below 32 or bytes that are not UTF-8 (they cannot be written into
// a list unambiguously), FIFOs, sockets and devices, and a name that differs
// only in letter case from one before it in the same directory (list keys
// compare without regard to case; of such names the first in list order, by
// bytes among equals, is kept), and with lfBeneathRoot a link that resolves
// outside the root's real path or nowhere. Left out without a
// report: the program's temporary files
// (".orvex-tmp-" names), and a directory whose device and inode are already on
// the current path (a link cycle). A missing or unreadable directory
// contributes nothing. A walk runs to completion on the caller's thread,
// without progress reports; with recursion the directories are read ahead
// on WorkerThreads() threads (TDirPrefetch), which call no virtual member.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/file_filter.h"
#include "catalogue/left_out.h"
#include "platform/directory_enum.h"
#include "util/string_list.h"

namespace orvex {

class TDirPrefetch;

// Members of TFileLister::FFlags.
enum TListerFlag : std::uint8_t {
  lfRecurse = 1u << 0,   // descend into subdirectories (set by the constructor)
  lfRelative = 1u << 1,  // lines are relative paths, otherwise full paths
  // A link that resolves outside the root's real path, or nowhere, is left
  // out (reported as lrLinkOut) and a directory link of that kind not entered.
  lfBeneathRoot = 1u << 2,
};

class TFileLister {
 public:
  TFileLister();
  virtual ~TFileLister();
  TFileLister(const TFileLister&) = delete;
  TFileLister& operator=(const TFileLister&) = delete;

  // Walks Dir to completion; unless Append, the list is cleared first. The
  // mask fields and FFlags must be set before. An exception (out of memory)
  // propagates after the open directories are closed and FRoot is cleared.
  void ListFiles(const std::string& Dir, bool Append);

  // The result, in walk order; nullptr once detached.
  TStringList* List() { return FList.get(); }
  // Hands the result to the caller; the lister keeps none afterwards.
  std::unique_ptr<TStringList> DetachList() { return std::move(FList); }

  // Full native paths of the temporary files  the walk met
  // and left out, so that the caller can remove what a killed run left.
  const std::vector<std::string>& TempFiles() const { return FTempFiles; }

  // The filter: set before ListFiles (WalkFilter does it).
  std::string FInMask, FExMask, FExDir, FExPath;
  std::uint8_t FFlags = lfRecurse;
  // Receives the names the walk leaves out; may be empty.
  TLeftOutReport FLeftOut;

 protected:
  // The filter test for the entry at hand.
  virtual bool AcceptEntry();
  // Takes an accepted entry into the result; true when it did. Directories
  // are never taken.
  virtual bool ProcessEntry();
  // Whether ProcessEntry needs EntrySize and EntryTime; without them the walk
  // looks up only links and entries of unknown kind (those are 0 then).
  virtual bool NeedsEntryFacts() const { return false; }
  // Called before a walk starts, and when it has run to its end.
  virtual void BeginWalk() {}
  virtual void EndWalk() {}

  // The entry at hand (empty / 0 outside a walk).
  const std::string& EntryName() const { return FEntry.Name; }
  std::string EntryPath() const;     // FCurDir + name (native)
  std::string EntryRelPath() const;  // below the root, "\" between components
  std::int64_t EntrySize() const { return FEntry.Size; }
  std::int64_t EntryTime() const { return FEntry.LastWriteTime; }
  bool EntryIsDir() const { return FEntry.Kind == TEntryKind::ekDirectory; }
  // Whether EntrySize and EntryTime were looked up (see NeedsEntryFacts).
  bool EntryHasFacts() const { return FEntry.HasFacts; }

  std::unique_ptr<TStringList> FList;

 private:
  void WalkDir(const std::string& Path);
  void HandleEntry();
  // Reports the entry at hand as left out, unless the filter excludes it.
  void ReportLeftOut(TLeftOutReason Reason);
  // Whether the entry at hand, a link, resolves below FRealRoot.
  bool LinkStaysBeneathRoot() const;
  // Whether the read-ahead should enter the subdirectory Entry of RelDir:
  // the walk's own tests that need no look-up. Safe from any thread.
  bool MayDescend(const std::string& RelDir, const TDirEntry& Entry) const;

  std::string FRoot;      // root with trailing "/", only during a walk
  std::string FRealRoot;  // with lfBeneathRoot: the root with links resolved, trailing "/"
  std::string FCurDir;    // directory being enumerated, trailing "/"
  std::string FRelDir;    // FCurDir below the root, "\"-separated, trailing "\" unless empty
  TDirEntry FEntry;
  bool FMatchAll = false;
  // Device and inode of every directory on the current path.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> FPathIds;
  std::vector<std::string> FTempFiles;
  std::unique_ptr<TDirPrefetch> FPrefetch;  // during a recursive walk
};

// Each line is the CSV list line of a file: relative path, last-write time,
// size (the line form of list_format.h), as the directory's listing found
// them (a file that vanished before that drops out).
class TCSVLister : public TFileLister {
 protected:
  bool ProcessEntry() override;
  bool NeedsEntryFacts() const override { return true; }
};

// Configures Lister from Filter (lfRelative set, lfRecurse cleared for
// NoRecurse, lfBeneathRoot set for LinksBeneathRoot, the four masks copied) and walks Filter.Dir without
// appending.
void WalkFilter(const TFileFilter& Filter, TFileLister& Lister);

// The relative paths of the files Filter selects, in walk order. TempFiles,
// when given, receives the full paths of temporary files met on the way;
// LeftOut, when given, each name left out.
std::unique_ptr<TStringList> ListFilterFiles(const TFileFilter& Filter,
                                             std::vector<std::string>* TempFiles = nullptr,
                                             const TLeftOutReport& LeftOut = {});
// Receives the relative path of each file a walk accepts, as it is listed.
using TFileSink = std::function<void(std::string RelPath)>;
// As ListFilterFiles, handing each path to Sink as the walk lists it (so the
// caller can start on it while the walk goes on) instead of collecting them.
void ListFilterFilesTo(const TFileFilter& Filter, const TFileSink& Sink,
                       std::vector<std::string>* TempFiles = nullptr, const TLeftOutReport& LeftOut = {});
// The same files as CSV list lines.
std::unique_ptr<TStringList> ListFilterCSV(const TFileFilter& Filter,
                                           std::vector<std::string>* TempFiles = nullptr,
                                           const TLeftOutReport& LeftOut = {});

}  // namespace orvex
