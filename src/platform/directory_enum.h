#pragma once
// Directory enumeration and reading the files of a tree: what the walker and
// the line makers ask of the operating system.
//
// Entries carry the facts the walker needs without a second look-up: kind,
// size, last-write time as a file time, and device and inode for the
// link-cycle guard. Links are followed; a dangling link is a file described
// by the link itself (so it is listed, and fails to open). Every descriptor
// is opened with O_CLOEXEC. Thread rules: a TDirEnum belongs to one thread;
// the free functions are safe from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace orvex {

enum class TEntryKind : std::uint8_t {
  ekFile,       // a regular file, a link to one, or a dangling link
  ekDirectory,  // a directory or a link to one
  ekOther,      // FIFO, socket, device: never listed
};

struct TDirEntry {
  std::string Name;  // as the file system reports it (bytes, case kept)
  TEntryKind Kind = TEntryKind::ekOther;
  std::int64_t Size = 0;           // 0 for a directory
  std::int64_t LastWriteTime = 0;  // 100-ns intervals since 1601-01-01 UTC
  std::uint64_t Device = 0;        // of what the entry names (links followed)
  std::uint64_t Inode = 0;
  bool HasFacts = false;  // Size to Inode were looked up
  bool Link = false;      // the name itself is a symbolic link (set by TDirEnum)
};

// One open directory. The entries "." and ".." are never delivered; the
// order is the file system's.
class TDirEnum {
 public:
  // Opens Dir (native path, with or without trailing "/"). Open() tells
  // whether that worked; a missing or unreadable directory just has no
  // entries. Without Facts, entries that the listing itself shows to be a
  // regular file or a directory are not looked up: their Size,
  // LastWriteTime, Device and Inode are 0 (a walk that needs only names and
  // kinds saves a system call per file).
  explicit TDirEnum(const std::string& Dir, bool Facts = true);
  ~TDirEnum();
  TDirEnum(const TDirEnum&) = delete;
  TDirEnum& operator=(const TDirEnum&) = delete;

  bool Open() const { return FDir != nullptr; }
  // Device and inode of the directory itself (0 when not open).
  std::uint64_t Device() const { return FDevice; }
  std::uint64_t Inode() const { return FInode; }

  // The next entry; false at the end. An entry that vanishes between the
  // listing and its look-up is skipped.
  bool Next(TDirEntry& Entry);

 private:
  void* FDir = nullptr;  // DIR*
  bool FFacts = true;
  std::uint64_t FDevice = 0;
  std::uint64_t FInode = 0;
};

// Looks Path up (links followed) without opening it; false when it does not
// exist. A dangling link is described by the link itself, as in TDirEnum.
bool LookUpEntry(const std::string& Path, TDirEntry& Entry);

// Opens a file of a tree for reading its content: regular files (and links
// to them) only, since a FIFO would block and a directory reads as nothing.
// An invalid handle when the file cannot be opened.
TFileHandle OpenTreeFile(const std::string& Path);
// The directory Root opened for OpenTreeFileBeneath: one handle serves any
// number of opens beneath it. An invalid handle (errno kept) on failure.
TFileHandle OpenTreeRoot(const std::string& Root);
// Opens the file RelPath ("/" between components, relative) below the
// directory Root (from OpenTreeRoot) for reading, as OpenTreeFile does,
// without following any symbolic link on the way, so it cannot end outside
// Root whatever the tree turns into meanwhile: a link, a "..", or an absolute
// RelPath fails (ELOOP, EXDEV or EINVAL). Callers resolve links themselves
// first (realpath) and check the result, then open that path with this. Uses
// openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, or OpenTreeFileByWalk
// where the kernel lacks it. An invalid handle (errno kept) on failure; an
// invalid Root fails with errno as OpenTreeRoot left it.
TFileHandle OpenTreeFileBeneath(const TFileHandle& Root, const std::string& RelPath);
// The same by a walk of openat with O_NOFOLLOW per component (public for
// its test).
TFileHandle OpenTreeFileByWalk(const TFileHandle& Root, const std::string& RelPath);
// Reads Count bytes, or fewer at the end of the file: the number read (0 at
// the end), or -1 (errno kept) when a read failed, also after some bytes.
std::ptrdiff_t ReadTreeFile(int Fd, void* Buffer, std::size_t Count);
// Tells the system that the open file Fd will be read once from its
// position to the end, so that it reads further ahead; no error.
void AdviseSequentialRead(int Fd);

}  // namespace orvex
