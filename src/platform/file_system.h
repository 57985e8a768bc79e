#pragma once
// File facts and file operations: the only place where the program asks the
// operating system about files. Paths are native ("/" between components);
// the engine converts relative "\" paths before it calls in here.
//
// Functions that answer a question (FileExists, DirectoryExists, ...) never
// throw. Functions that change something return false on failure and leave
// the error code in LastOSError(), so a caller can report it under its own
// failure policy, or throw it with RaiseOSError. Every descriptor this layer
// opens is opened with O_CLOEXEC, so none leaks into a started process.
// Thread rules: all functions are safe from any thread; TFileHandle and
// TAtomicFile objects belong to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

// The longest path the system's calls take (PATH_MAX less its NUL): a file
// below a longer one can be reached only through directory handles.
inline constexpr std::size_t kMaxPathLength = 4095;

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using TFileTime = std::int64_t;

// The offset between 1601-01-01 and 1970-01-01 in seconds.
inline constexpr std::int64_t kFileTimeEpochSeconds = 11644473600;

// Throws EOSError for errno value Code: the message names the code and the
// system text, followed by Context (a path, an operation) when not empty.
// The one place where an errno becomes an exception.
[[noreturn]] void RaiseOSError(int Code, std::string_view Context = {});
// RaiseOSError(LastOSError(), Context).
[[noreturn]] void RaiseLastOSError(std::string_view Context = {});
// The errno value of the calling thread (the last failed call of this layer).
int LastOSError();
// The system's text for errno value Code (strerror).
std::string SysErrorMessage(int Code);
// The message RaiseOSError puts into its exception, without the context.
std::string OSErrorText(int Code);

// What stat tells about a path (links followed).
struct TFileInfo {
  bool Directory = false;
  bool Regular = false;
  bool SymLink = false;  // only from GetLinkInfo and GetEntryInfo
  std::int64_t Size = 0;
  TFileTime LastWrite = 0;   // modification time as a file time
  TFileTime LastChange = 0;  // st_ctime: moved by any write, rename, link or mode change
  std::uint32_t Mode = 0;    // st_mode (type and permission bits)
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
};

// Fills Info for Path; false (Info untouched) when the path does not exist or
// cannot be looked up. Links are followed.
bool GetFileInfo(const std::string& Path, TFileInfo& Info);
// As GetFileInfo, but a symbolic link describes itself (lstat).
bool GetLinkInfo(const std::string& Path, TFileInfo& Info);
// Path exists and is not a directory (links followed).
bool FileExists(const std::string& Path);
// Path exists and is a directory (links followed).
bool DirectoryExists(const std::string& Path);
// Path is a symbolic link (dangling or not).
bool IsSymLink(const std::string& Path);

// "Read-only" is a missing owner write permission (by the mode bits, so it
// holds for root too). False for a missing path.
bool IsReadOnly(const std::string& Path);
// Adds the owner write permission; true when it is there afterwards.
bool ResetReadOnly(const std::string& Path);

// Creates Path and every missing parent directory (mode 0777 before umask).
// A trailing "/" is ignored; an empty path gives false; an existing directory
// gives true. Never throws.
bool ForceDirectories(const std::string& Path);
// Creates one directory; false (errno EEXIST included) when it cannot.
bool CreateDir(const std::string& Path);
// Removes one empty directory.
bool RemoveDir(const std::string& Path);
// Removes a file (or a symbolic link itself, never its target).
bool DeleteFile(const std::string& Path);
// Renames OldName to NewName and fails with EEXIST when NewName exists
// (renameat2 RENAME_NOREPLACE; link + unlink where the file system lacks it).
bool RenameFile(const std::string& OldName, const std::string& NewName);
// Renames OldName over NewName atomically (rename), replacing a file there.
bool ReplaceFile(const std::string& OldName, const std::string& NewName);
// Sets the modification time (and the access time to the same value).
bool SetFileTime(const std::string& Path, TFileTime LastWrite);

// Converts between a file time and seconds + nanoseconds since 1970 UTC.
TFileTime UnixToFileTime(std::int64_t Seconds, std::int64_t Nanoseconds);
void FileTimeToUnix(TFileTime Time, std::int64_t& Seconds, std::int64_t& Nanoseconds);

// The directory part of a native path without its trailing "/" ("." for a
// bare name, "/" for a file in the root).
std::string ExtractFileDir(const std::string& Path);
// The name after the last "/".
std::string ExtractFileName(const std::string& Path);
// The extension of the name part with its dot ("" when the name has none; a
// leading dot of a hidden name is no extension).
std::string ExtractFileExt(const std::string& Path);
// Path with the extension of its name part replaced by Ext (Ext with its
// dot), or Ext appended when the name has none.
std::string ChangeFileExt(const std::string& Path, std::string_view Ext);
// Path with a trailing "/" (unchanged when it has one or is empty).
std::string IncludeTrailingPathDelimiter(const std::string& Path);
// Path without trailing "/" (the root stays "/").
std::string ExcludeTrailingPathDelimiter(const std::string& Path);
// Path made absolute against the current directory (lexically, no links
// resolved); an absolute or empty path is returned unchanged.
std::string ExpandFileName(const std::string& Path);
// The current working directory ("" when it cannot be read).
std::string GetCurrentDir();
// Path with every link, "." and ".." resolved (realpath); false (errno
// kept) when a component does not exist or cannot be looked up.
bool RealPath(const std::string& Path, std::string& Resolved);

// A move-only owner of a file descriptor; closes it on destruction.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int Fd) : FFd(Fd) {}
  TFileHandle(TFileHandle&& Other) noexcept : FFd(Other.Release()) {}
  TFileHandle& operator=(TFileHandle&& Other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle() { Close(); }

  bool Valid() const { return FFd >= 0; }
  int Get() const { return FFd; }
  int Release() {
    int fd = FFd;
    FFd = -1;
    return fd;
  }
  void Close();

 private:
  int FFd = -1;
};

// Opens Path for reading; invalid handle (errno kept) on failure.
TFileHandle OpenForReading(const std::string& Path);
// How OpenFile opens: for reading only; for reading and writing, emptied
// (created when missing); for reading and writing as it is (created when
// missing); as ReadWrite, but a link at Path is refused (ELOOP), for a file
// that is the program's own and never a link. New files get 0666 less the
// umask.
enum class TOpenMode { Read, Create, ReadWrite, OwnFile };
// Opens Path in Mode, never inherited by a started process; invalid handle
// (errno kept) on failure.
TFileHandle OpenFile(const std::string& Path, TOpenMode Mode);
// Opens (creating it when missing, 0666 less umask) Path for reading and
// appending: every write lands at the file's end, also with several
// writers. WriteThrough adds O_DSYNC.
TFileHandle OpenForAppend(const std::string& Path, bool WriteThrough);
// Takes an advisory lock (flock) without waiting; false when another open
// file holds a conflicting one.
enum class TLockKind { Shared, Exclusive };
bool TryLockFile(const TFileHandle& File, TLockKind Kind);
// Reads up to Count bytes at the file position; the number read (0 at the
// end), or -1 on error. Interrupted reads are resumed.
std::int64_t ReadFromHandle(const TFileHandle& File, void* Buffer, std::size_t Count);
// Moves the file position (lseek SEEK_SET/SEEK_CUR/SEEK_END); the new
// position, or -1 on error.
enum class TSeekOrigin { Begin, Current, End };
std::int64_t SeekHandle(const TFileHandle& File, std::int64_t Offset, TSeekOrigin Origin);
// The size of the open file, -1 on error.
std::int64_t HandleSize(const TFileHandle& File);
// Flushes the open file's content to the disk (fdatasync).
bool SyncFile(const TFileHandle& File);
// Flushes the directory's entries to the disk (fsync on a directory handle,
// also one opened with O_PATH).
bool SyncDirectory(const TFileHandle& Dir);
// What fstat tells about the open file (or directory handle).
bool GetHandleInfo(const TFileHandle& File, TFileInfo& Info);
// Cuts or extends the open file to Size bytes.
bool TruncateFile(const TFileHandle& File, std::int64_t Size);
// Sets the permission bits (mode & 07777) of the open file.
bool SetHandleMode(const TFileHandle& File, std::uint32_t Mode);
// Sets the modification time (and the access time to the same value) of the
// open file.
bool SetHandleTime(const TFileHandle& File, TFileTime LastWrite);
// Reads the whole file into Out. False (errno kept) when it cannot be opened
// or read; Out is then empty.
bool ReadWholeFile(const std::string& Path, std::string& Out);
// Writes all of Data, retrying short writes; false on the first error.
bool WriteAll(int Fd, const void* Data, std::size_t Count);

// A file written under a temporary name beside its target and moved into
// place by Commit(): readers see the old file or the new one, never half of
// one. Through a symbolic link the link's target is rewritten; an existing
// target's permission bits are kept (a new one gets 0666 less the umask).
// The destructor removes an uncommitted temporary file. The temporary name is
// the target's directory + "/.orvex-tmp-" + a unique part.
class TAtomicFile {
 public:
  // Creates the temporary file; throws EOSError when it cannot.
  explicit TAtomicFile(const std::string& Target);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Appends bytes; throws EOSError on failure.
  void Write(std::string_view Data);
  // Flushes (when anything was written), closes and renames over the
  // target; throws EOSError on failure
  // (the temporary file is then removed by the destructor).
  void Commit();
  const std::string& TempPath() const { return FTempPath; }
  // The file that Commit() replaces (the link's target for a link).
  const std::string& TargetPath() const { return FTarget; }

 private:
  std::string FTarget;
  std::string FTempPath;
  TFileHandle FHandle;
  bool FWritten = false;
  bool FCommitted = false;
};

// Creates a new empty file under a unique name Dir + "/" + Prefix + unique
// part, opened for writing (O_EXCL, mode 0666 less umask). Path receives the
// name. Invalid handle (errno kept) on failure.
TFileHandle CreateUniqueFile(const std::string& Dir, std::string_view Prefix, std::string& Path);

// Operations on one entry Name of a directory handle Dir (TBeneathDir::
// OpenParent in beneath_dir.h gives one). None follows a link at Name, so
// they act on the entry itself and never on what a link names.

// What lstat tells about the entry.
bool GetEntryInfo(const TFileHandle& Dir, const std::string& Name, TFileInfo& Info);
// Removes a file or a link (unlinkat).
bool DeleteEntry(const TFileHandle& Dir, const std::string& Name);
// Removes the empty directory Name (ENOTDIR for a link, ENOTEMPTY when it
// holds anything); never recursive.
bool RemoveDirEntry(const TFileHandle& Dir, const std::string& Name);
// Renames OldName to NewName in Dir; fails with EEXIST when NewName exists.
bool RenameEntry(const TFileHandle& Dir, const std::string& OldName, const std::string& NewName);
// Renames OldName over NewName in Dir atomically.
bool ReplaceEntry(const TFileHandle& Dir, const std::string& OldName, const std::string& NewName);
// Whether the entry is a regular file without the owner's write permission
// (a link is never read-only: replacing it does not touch what it names).
bool IsEntryReadOnly(const TFileHandle& Dir, const std::string& Name);
// Adds the owner's write permission to the regular file Name; false (EPERM
// for a link or another kind) when it cannot.
bool ResetEntryReadOnly(const TFileHandle& Dir, const std::string& Name);
// Creates a new empty file Prefix + unique part in Dir, opened for writing
// (O_EXCL, Mode less umask); Name receives its name.
TFileHandle CreateUniqueEntry(const TFileHandle& Dir, std::string_view Prefix, std::string& Name,
                              unsigned Mode = 0666);
// Creates a new empty file in Dir that has no name yet (O_TMPFILE), opened
// for writing with Mode less umask: it vanishes when closed unnamed, so a
// crash leaves nothing behind. Invalid handle (errno kept) where the file
// system cannot make one (EOPNOTSUPP, EISDIR, EINVAL...), and EOPNOTSUPP
// where this process could not name it (no /proc, no CAP_DAC_READ_SEARCH).
TFileHandle CreateUnnamedEntry(const TFileHandle& Dir, unsigned Mode = 0666);
// Gives the unnamed file File the name Name in Dir; fails with EEXIST when
// Name exists (nothing is replaced).
bool NameUnnamedEntry(const TFileHandle& File, const TFileHandle& Dir, const std::string& Name);
// As NameUnnamedEntry under Prefix + unique part; Name receives the name.
bool NameUnnamedEntryUniquely(const TFileHandle& File, const TFileHandle& Dir, std::string_view Prefix,
                              std::string& Name);
// The process's file creation mask, read once (without changing it, which
// would race with other threads); 0777 when it cannot be read.
unsigned ProcessUmask();

// The prefix of every temporary file the program makes.
inline constexpr std::string_view kTempFilePrefix = ".orvex-tmp-";

}  // namespace orvex
