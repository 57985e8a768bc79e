#pragma once
// File copies into a target tree that never leave a half-written file.
//
// The content goes into a temporary file in the target's directory, which
// gets the source's permission bits (mode & 0777) and modification time and
// is then moved into place: with a no-replace rename for a new file, with an
// atomic rename over the old one for a changed file. A copy that fails (or a
// process killed in the middle) therefore leaves the target as it was, plus
// at most a temporary file whose name begins with kTempFilePrefix
// (file_system.h); the walker leaves those out and a scan of the target
// removes them.
//
// Errors are returned as errno values, never thrown: the apply step reports
// and counts a failed copy under its failure policy. Safe from any thread.

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace orvex {

enum class TCopyMode {
  cmNoReplace,  // a new file: fails with EEXIST when Target exists
  cmReplace,    // a changed file: replaces Target atomically; fails with EACCES
                // when Target exists without the owner's write permission
};

// Whether a copy is made durable before it is moved into place.
enum class TCopyFlush {
  cfNone,     // the page cache decides, as cp and rsync do by default
  cfDurable,  // the content is synced before the rename and the directory after
};

// The errno value of a copy whose source changed (size or modification
// time) while it was read: the copy is neither the old nor the new version.
inline constexpr int kErrSourceChanged = ESTALE;

// Copies the regular file Source (a native path) to the entry Name of the
// directory handle TargetDir (see beneath_dir.h). A link at Name is replaced
// as a link, never written through. Returns 0 on success, otherwise the errno
// value of the step that failed (kErrSourceChanged when the source changed
// during the copy); the entry is then unchanged and no temporary file
// remains. Uses a reflink or copy_file_range where the file system offers
// them and falls back to reading and writing.
int CopyFileAtomic(const std::string& Source, const TFileHandle& TargetDir, const std::string& Name,
                   TCopyMode Mode, TCopyFlush Flush = TCopyFlush::cfNone);

// Tests only: called with the source path after the content was copied and
// before the source is looked at again (empty: nothing is called).
void SetCopyContentHook(std::function<void(const std::string&)> Hook);

}  // namespace orvex
