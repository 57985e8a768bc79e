// THashSync's directories. Those of the added files are made before the
// files: a file system that puts a new directory near its parent and a new
// file near its directory (ext4) keeps directories made first together, and
// their files spread over the disk; directories made among the files land in
// the few groups the files are filling, where every create looks past the
// inodes freed there lately (many, after a large removal).
// After a clean apply, the directories of the target that its deletes
// emptied are removed. Candidates are the directories above each deleted
// file; a candidate stays when the master's list has an entry below it, when
// the filter excludes it (what lies there is not ours to judge), or when it
// still holds anything at all: removal is rmdir, never recursive, so an
// excluded or unlistable file keeps its directory. Deepest first, so a
// parent emptied by its child's removal goes too.
#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>

#include "base/format.h"
#include "log/custom_log.h"
#include "platform/file_system.h"
#include "sync/change_list.h"
#include "sync/hash_sync.h"
#include "sync/sync_paths.h"
#include "sync/sync_texts.h"

namespace orvex {

namespace {

// The number of components of a relative directory path.
std::size_t Depth(const std::string& RelDir) { return std::count(RelDir.begin(), RelDir.end(), '\\') + 1; }

}  // namespace

void THashSync::MakeAddedDirs(const TStringList& Changes) {
  std::string_view last;
  for (int i = 0; i < Changes.Count(); ++i) {
    const std::string& relPath = Changes[i];
    if (Changes.Objects(i) != foAdd || RunsAlone(relPath, foAdd)) continue;
    std::size_t cut = relPath.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0) continue;
    std::string_view dir(relPath.data(), cut);
    if (dir == last) continue;
    last = dir;
    ResolveTarget(relPath, true);
  }
}

void THashSync::RemoveEmptiedDirs(const TStringList& Changes) {
  auto deeperFirst = [](const std::string& A, const std::string& B) {
    std::size_t a = Depth(A), b = Depth(B);
    return a != b ? a > b : A < B;
  };
  std::set<std::string, decltype(deeperFirst)> dirs(deeperFirst);
  for (int i = 0; i < Changes.Count(); ++i) {
    if (Changes.Objects(i) != foDelete || !IsSafeRelPath(Changes[i])) continue;
    std::string rel = Changes[i];
    std::replace(rel.begin(), rel.end(), '/', '\\');
    for (std::size_t cut = rel.rfind('\\'); cut != std::string::npos && cut > 0;
         cut = rel.rfind('\\', cut - 1))
      dirs.insert(rel.substr(0, cut));
  }
  if (dirs.empty()) return;
  TFileFilter filter = GetScanFilter();
  for (const auto& dir : dirs) {
    if (FilterExcludesDir(filter, dir)) continue;
    if (FSourceList && FSourceList->HasKeyBelow(dir)) continue;
    std::string path = TargetPathOf(dir);
    // Resolved beneath the target, so no rmdir goes through a link out of it.
    TTargetEntry entry = ResolveTarget(dir, false);
    if (entry.Dir.Valid() && RemoveDirEntry(entry.Dir, entry.Name)) {
      Notify(Format(kLineRemoveDir, {path}) + std::string(kResultPart) + "1", mkFileOp);
      continue;
    }
    int error = LastOSError();
    // Still holding something, gone already, a link, or out of the target:
    // not a directory of this tree to remove.
    if (error == ENOTEMPTY || error == EEXIST || error == ENOENT || error == ENOTDIR ||
        error == kErrPathLeadsOut)
      continue;
    // The files are in sync; a directory that cannot go is reported, not
    // counted as a failed file operation.
    Notify(Format(kLineRemoveDir, {path}) + std::string(kResultPart) + "0", mkFileOp);
    Notify(SysErrorMessage(error), kLogError);
  }
}

}  // namespace orvex
