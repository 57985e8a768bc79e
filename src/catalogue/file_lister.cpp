#include "catalogue/file_lister.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue_texts.h"
#include "catalogue/dir_prefetch.h"
#include "catalogue/list_format.h"
#include "catalogue/worker_threads.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "util/mask.h"
#include "util/text_compare.h"

namespace orvex {

// The walk is a depth-first pre-order recursion over the directories'
// listings (TDirPrefetch, or ReadListing on one thread). Alongside the
// native directory (FCurDir, "/"-separated) it keeps the same directory
// below the root in list form (FRelDir, "\"-separated), so that a relative
// path is one concatenation and never a conversion per entry.

TFileLister::TFileLister() : FList(std::make_unique<TStringList>()) {}

TFileLister::~TFileLister() = default;

std::string TFileLister::EntryPath() const {
  if (FRoot.empty()) return std::string();
  return FCurDir + FEntry.Name;
}

std::string TFileLister::EntryRelPath() const {
  if (FRoot.empty()) return std::string();
  return FRelDir + FEntry.Name;
}

void TFileLister::ListFiles(const std::string& Dir, bool Append) {
  if (!FList) FList = std::make_unique<TStringList>();
  if (!Append) FList->Clear();
  FTempFiles.clear();
  if (Dir.empty()) return;  // an unnamed root is no directory
  FRoot = IncludeTrailingPathDelimiter(Dir);
  if (FFlags & lfBeneathRoot) {
    std::string real;
    FRealRoot = IncludeTrailingPathDelimiter(RealPath(FRoot, real) ? real : FRoot);
  }
  if (FInMask.empty()) FInMask.assign(1, '*');
  FMatchAll = CountTokens(FInMask, ';') > 1 || ((FFlags & lfRecurse) && FInMask != "*");
  FRelDir.clear();
  FPathIds.clear();
  FEntry = TDirEntry();
  // Linux delivers a directory's entries in no particular order; they are
  // taken in list-key order (ReadListing), so a pre-order walk makes its
  // lines already sorted: lists come out the same on every machine, and
  // reading them back needs no sort. The listings are read ahead on the
  // worker threads while the walk, one thread, keeps its order.
  if ((FFlags & lfRecurse) && WorkerThreads() > 1)
    FPrefetch = std::make_unique<TDirPrefetch>(
        FRoot, NeedsEntryFacts(), WorkerThreads(),
        [this](const std::string& RelDir, const TDirEntry& Entry) { return MayDescend(RelDir, Entry); });
  try {
    BeginWalk();
    WalkDir(FRoot);
    EndWalk();
  } catch (...) {
    FPrefetch.reset();
    FRoot.clear();
    FCurDir.clear();
    FEntry = TDirEntry();
    throw;
  }
  FPrefetch.reset();
  FRoot.clear();
  FCurDir.clear();
  FEntry = TDirEntry();
}

bool TFileLister::MayDescend(const std::string& RelDir, const TDirEntry& Entry) const {
  // The walk's own tests of a directory, as far as they need no look-up.
  TLeftOutReason why;
  if (!IsListableName(Entry.Name, why)) return false;
  if (Entry.Link && (FFlags & lfBeneathRoot)) return false;  // the walk resolves it first
  if (!FExDir.empty() && MatchMaskList(Entry.Name, FExDir, moFilter, ';')) return false;
  return FExPath.empty() || !MatchMaskList(RelDir + Entry.Name, FExPath, moFilter, ';');
}

void TFileLister::WalkDir(const std::string& Path) {
  FCurDir = Path;
  TListing listing = FPrefetch ? FPrefetch->Take(Path) : ReadListing(Path, NeedsEntryFacts());
  if (!listing.Opened) return;
  // The link-cycle guard: a directory already on the path is not entered again.
  const std::pair<std::uint64_t, std::uint64_t> id{listing.Device, listing.Inode};
  if (std::find(FPathIds.begin(), FPathIds.end(), id) != FPathIds.end()) {
    LogFmt(kTextLinkCycle, {Path}, kLogNote);
    return;
  }
  FPathIds.push_back(id);
  // Without FMatchAll the single include mask is the enumeration's pattern,
  // with the enumeration's rules: "*" and "?" only.
  const std::uint16_t patternOptions = moIgnoreCase | moNoPercentUnderscore;
  const bool patternIsAll = FInMask == "*";
  std::string lastKey;  // of the last entry taken
  for (TDirEntry& entry : listing.Entries) {
    FEntry = std::move(entry);
    if (!FMatchAll && !patternIsAll && !MatchMask(FEntry.Name, FInMask, patternOptions)) continue;
    if (FEntry.Kind == TEntryKind::ekOther) {
      ReportLeftOut(TLeftOutReason::lrNotAFile);
      continue;
    }
    if (FEntry.Kind == TEntryKind::ekFile && FEntry.Name.starts_with(kTempFilePrefix)) {
      FTempFiles.push_back(EntryPath());
      continue;
    }
    TLeftOutReason why;
    if (!IsListableName(FEntry.Name, why)) {
      ReportLeftOut(why);
      continue;
    }
    // Reading, digesting and copying go by full path: one the system refuses
    // would be skipped without a word further on.
    // (a directory is opened with its trailing "/").
    if (FCurDir.size() + FEntry.Name.size() + (EntryIsDir() ? 1 : 0) > kMaxPathLength) {
      ReportLeftOut(TLeftOutReason::lrPathTooLong);
      continue;
    }
    if (FEntry.Link && (FFlags & lfBeneathRoot) && !LinkStaysBeneathRoot()) {
      ReportLeftOut(TLeftOutReason::lrLinkOut);
      continue;
    }
    if (!AcceptEntry()) continue;
    // Sorted, so a name that differs only in case from a listed one follows
    // it directly; the list could hold only one of them.
    std::string key = FEntry.Name;
    if (EntryIsDir()) key.push_back('\\');
    if (!lastKey.empty() && CompareTextLocale(key, lastKey) == 0) {
      ReportLeftOut(TLeftOutReason::lrCaseTwin);
      continue;
    }
    lastKey = std::move(key);
    HandleEntry();
  }
  FPathIds.pop_back();
}

void TFileLister::ReportLeftOut(TLeftOutReason Reason) {
  // The filter decides first: a name it excludes is not listed anyway.
  if (!AcceptEntry()) return;
  if (FLeftOut)
    FLeftOut(EntryPath(), Reason, EntryIsDir());
  else
    LogMsg(LeftOutLine(EntryPath(), Reason, EntryIsDir()), kLogNote);
}

bool TFileLister::LinkStaysBeneathRoot() const {
  std::string real;
  if (!RealPath(EntryPath(), real)) return false;
  // A link to the root itself is inside; the cycle guard stops its loop.
  return IncludeTrailingPathDelimiter(real).starts_with(FRealRoot);
}

void TFileLister::HandleEntry() {
  if (!EntryIsDir()) {
    ProcessEntry();
    return;
  }
  ProcessEntry();
  if (!(FFlags & lfRecurse)) return;
  const std::string parentDir = FCurDir;
  const std::size_t relLength = FRelDir.size();
  const TDirEntry parentEntry = FEntry;
  FRelDir.append(FEntry.Name).push_back('\\');
  try {
    WalkDir(parentDir + parentEntry.Name + "/");
  } catch (...) {
    FCurDir = parentDir;
    FRelDir.resize(relLength);
    throw;
  }
  FCurDir = parentDir;
  FRelDir.resize(relLength);
  FEntry = parentEntry;
}

bool TFileLister::AcceptEntry() {
  const std::string& name = FEntry.Name;
  if (EntryIsDir()) {
    if (!FExDir.empty() && MatchMaskList(name, FExDir, moFilter, ';')) return false;
  } else {
    if (FMatchAll && !MatchMaskList(name, FInMask, moFilter, ';')) return false;
    if (!FExMask.empty() && MatchMaskList(name, FExMask, moFilter, ';')) return false;
  }
  if (!FExPath.empty() && MatchMaskList(EntryRelPath(), FExPath, moFilter, ';')) return false;
  return true;
}

bool TFileLister::ProcessEntry() {
  if (EntryIsDir()) return false;
  FList->Add((FFlags & lfRelative) ? EntryRelPath() : EntryPath());
  return true;
}

bool TCSVLister::ProcessEntry() {
  if (EntryIsDir()) return false;
  FList->Add(MakeCSVLine(EntryRelPath(), EntryTime(), EntrySize()));
  return true;
}

void WalkFilter(const TFileFilter& Filter, TFileLister& Lister) {
  Lister.FFlags |= lfRelative;
  if (Filter.Options & NoRecurse) Lister.FFlags &= static_cast<std::uint8_t>(~lfRecurse);
  if (Filter.Options & LinksBeneathRoot) Lister.FFlags |= lfBeneathRoot;
  Lister.FInMask = Filter.InMask;
  Lister.FExMask = Filter.ExMask;
  Lister.FExDir = Filter.ExDir;
  Lister.FExPath = Filter.ExPath;
  Lister.ListFiles(Filter.Dir, false);
}

namespace {

// Hands each accepted file to a sink instead of the list.
class TSinkLister : public TFileLister {
 public:
  explicit TSinkLister(const TFileSink& Sink) : FSink(Sink) {}

 protected:
  bool ProcessEntry() override {
    if (EntryIsDir()) return false;
    FSink(EntryRelPath());
    return true;
  }

 private:
  const TFileSink& FSink;
};

std::unique_ptr<TStringList> ListWith(TFileLister& Lister, const TFileFilter& Filter,
                                      std::vector<std::string>* TempFiles, const TLeftOutReport& LeftOut) {
  Lister.FLeftOut = LeftOut;
  WalkFilter(Filter, Lister);
  if (TempFiles) *TempFiles = Lister.TempFiles();
  return Lister.DetachList();
}

}  // namespace

std::unique_ptr<TStringList> ListFilterFiles(const TFileFilter& Filter, std::vector<std::string>* TempFiles,
                                             const TLeftOutReport& LeftOut) {
  TFileLister lister;
  return ListWith(lister, Filter, TempFiles, LeftOut);
}

void ListFilterFilesTo(const TFileFilter& Filter, const TFileSink& Sink, std::vector<std::string>* TempFiles,
                       const TLeftOutReport& LeftOut) {
  TSinkLister lister(Sink);
  ListWith(lister, Filter, TempFiles, LeftOut);
}

std::unique_ptr<TStringList> ListFilterCSV(const TFileFilter& Filter, std::vector<std::string>* TempFiles,
                                           const TLeftOutReport& LeftOut) {
  TCSVLister lister;
  return ListWith(lister, Filter, TempFiles, LeftOut);
}

}  // namespace orvex
