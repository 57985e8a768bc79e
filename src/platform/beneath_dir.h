#pragma once
// Paths resolved beneath a directory: what a sync writes, deletes or renames
// in its target tree stays inside that tree, whatever links the tree holds.
//
// A relative path ("/" between components) is resolved from a handle on the
// root, one directory at a time, without ever following a link out: with
// openat2 and RESOLVE_BENEATH where the kernel has it, otherwise by a walk of
// openat with O_NOFOLLOW that reads each link and follows it only while it
// stays inside. A link inside the tree that points inside (relative, or
// absolute naming the root's real path) stays usable; one that leads out, or
// a ".." above the root, fails with EXDEV. The last component is never
// followed: the entry operations of file_system.h act on the entry itself, so a file that is a
// link is renamed, replaced or deleted as a link, never written through.
//
// Errors are errno values (LastOSError), never thrown. Safe from any thread;
// a TBeneathDir and the handles it returns belong to one thread at a time.

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace orvex {

// The errno value of a path that would lead out of the root.
inline constexpr int kErrPathLeadsOut = EXDEV;

class TBeneathDir {
 public:
  TBeneathDir() = default;
  TBeneathDir(TBeneathDir&&) = default;
  TBeneathDir& operator=(TBeneathDir&&) = default;

  // Opens Root (links in Root itself are followed: the user named it). False
  // (errno kept) when it is no directory or cannot be opened.
  bool Open(const std::string& Root);
  bool Valid() const { return FRoot.Valid(); }
  // The native path Open was given.
  const std::string& Root() const { return FRootPath; }

  // The directory that holds RelPath, resolved beneath the root; Name gets
  // the last component. With CreateDirs, missing directories on the way are
  // made (0777 less umask). Invalid handle (errno kept: EXDEV when the path
  // leads out, ENOENT, ENOTDIR, ELOOP) on failure; EINVAL for a path without
  // a last name ("", "a/..", ".").
  TFileHandle OpenParent(std::string_view RelPath, bool CreateDirs, std::string& Name) const;

  // Whether the kernel's RESOLVE_BENEATH is tried first (on by default; off
  // once the kernel lacks it). Tests turn it off to drive the walk alone.
  static void UseKernelResolve(bool Value);

 private:
  TFileHandle WalkTo(std::string_view RelDir, bool CreateDirs) const;

  TFileHandle FRoot;
  std::string FRootPath;
  std::string FRealRoot;  // for absolute links that point inside
};

}  // namespace orvex
