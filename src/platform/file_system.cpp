#include "platform/file_system.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/platform_texts.h"

namespace orvex {

namespace {

// Sizes a symbolic link chain may take before we stop following it.
constexpr int kMaxLinkDepth = 40;

// open(2) with O_CLOEXEC always added, so no file of ours leaks into a started process.
TFileHandle OpenWithFlags(const std::string& Path, int Flags) {
  // The mode counts only when Flags contains O_CREAT, and the umask is taken off it. A failed open
  // returns -1, which makes the handle invalid.
  return TFileHandle(::open(Path.c_str(), Flags | O_CLOEXEC, static_cast<mode_t>(0666)));
}

void FillInfo(const struct stat& st, TFileInfo& Info) {
  Info.Directory = S_ISDIR(st.st_mode);
  Info.Regular = S_ISREG(st.st_mode);
  Info.SymLink = S_ISLNK(st.st_mode);
  Info.Size = static_cast<std::int64_t>(st.st_size);
  Info.LastWrite = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  Info.LastChange = UnixToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  Info.Mode = st.st_mode;
  Info.Device = st.st_dev;
  Info.Inode = st.st_ino;
}

// Returns 0, or -1 with errno set, like the system calls it wraps. Both names are relative to Dir;
// AT_FDCWD makes them ordinary paths.
int RenameNoReplace(int Dir, const char* OldName, const char* NewName) {
#ifdef SYS_renameat2
  long rc = syscall(SYS_renameat2, Dir, OldName, Dir, NewName, RENAME_NOREPLACE);
  if (rc == 0) return 0;
  // These three codes mean the kernel or file system does not support the flag, so the link method
  // below is tried. Other errors, EEXIST among them, are final answers.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  // The file system cannot rename without replacing: link then unlink gives
  // the same guarantee (link fails with EEXIST).
  if (linkat(Dir, OldName, Dir, NewName, 0) != 0) return -1;
  // The file now has both names. If the old one cannot be removed, the new one is taken back so
  // that a failed rename leaves the old name alone, and the first error is restored because the
  // second unlinkat may overwrite it.
  if (unlinkat(Dir, OldName, 0) != 0) {
    int saved = errno;
    unlinkat(Dir, NewName, 0);
    errno = saved;
    return -1;
  }
  return 0;
}

// The file a write to Path really changes: the end of a link chain. A
// dangling link names the file it would create.
std::string ResolveLinkTarget(const std::string& Path) {
  std::string current = Path;
  // The bound ends link cycles such as a -> b -> a, which would otherwise loop forever.
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) return current;
    buffer.resize(static_cast<std::size_t>(n));
    // A relative link counts from the directory that holds the link, not from the current one:
    // /a/b naming c/d leads to /a/c/d. An absolute link replaces the path entirely.
    if (!buffer.empty() && buffer[0] == '/')
      current = buffer;
    else
      current = IncludeTrailingPathDelimiter(ExtractFileDir(current)).append(buffer);
  }
  return current;
}

// Access and modification time, both LastWrite.
void TimesOf(TFileTime LastWrite, struct timespec (&Times)[2]) {
  std::int64_t seconds, nanoseconds;
  FileTimeToUnix(LastWrite, seconds, nanoseconds);
  // Only the last-write time is the list's to set; the access time stays.
  Times[0].tv_sec = 0;
  // With UTIME_OMIT the kernel ignores tv_sec and leaves the access time alone.
  Times[0].tv_nsec = UTIME_OMIT;
  Times[1].tv_sec = static_cast<time_t>(seconds);
  Times[1].tv_nsec = static_cast<long>(nanoseconds);
}

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  char text[64];
  // Looked up once: a copy makes one name per file. A child that forks
  // without exec and makes names too may meet ours; O_EXCL then tries again.
  static const int pid = static_cast<int>(getpid());
  std::snprintf(text, sizeof text, "%d-%08x-%u", pid, seed, counter.fetch_add(1) + 1);
  return text;
}

}  // namespace

// --- errors ---

std::string SysErrorMessage(int Code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in buffer.
  const char* text = strerror_r(Code, buffer, sizeof buffer);
  return text ? text : "";
}

std::string OSErrorText(int Code) { return Format(kTextSystemError, {Code, SysErrorMessage(Code)}); }

void RaiseOSError(int Code, std::string_view Context) {
  std::string message = OSErrorText(Code);
  if (!Context.empty()) message.append(": ").append(Context);
  throw EOSError(Code, std::move(message));
}

// The code is read as an argument, before RaiseOSError starts building strings, so nothing done
// for the message can change it.
void RaiseLastOSError(std::string_view Context) { RaiseOSError(LastOSError(), Context); }

int LastOSError() { return errno; }

// --- facts ---

bool GetFileInfo(const std::string& Path, TFileInfo& Info) {
  struct stat st;
  if (Path.empty() || stat(Path.c_str(), &st) != 0) return false;
  FillInfo(st, Info);
  return true;
}

bool GetLinkInfo(const std::string& Path, TFileInfo& Info) {
  struct stat st;
  if (Path.empty() || lstat(Path.c_str(), &st) != 0) return false;
  FillInfo(st, Info);
  return true;
}

bool FileExists(const std::string& Path) {
  TFileInfo info;
  return GetFileInfo(Path, info) && !info.Directory;
}

bool DirectoryExists(const std::string& Path) {
  TFileInfo info;
  return GetFileInfo(Path, info) && info.Directory;
}

bool IsSymLink(const std::string& Path) {
  struct stat st;
  return !Path.empty() && lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsReadOnly(const std::string& Path) {
  TFileInfo info;
  return GetFileInfo(Path, info) && (info.Mode & S_IWUSR) == 0;
}

bool ResetReadOnly(const std::string& Path) {
  TFileInfo info;
  if (!GetFileInfo(Path, info)) return false;
  if (info.Mode & S_IWUSR) return true;
  // The mask drops the file type bits but keeps setuid, setgid and sticky: st_mode 0100444 becomes
  // 0444 | 0200 = 0644.
  return chmod(Path.c_str(), (info.Mode & 07777) | S_IWUSR) == 0;
}

// --- changes ---

bool CreateDir(const std::string& Path) { return mkdir(Path.c_str(), 0777) == 0; }

bool RemoveDir(const std::string& Path) { return rmdir(Path.c_str()) == 0; }

// Works from the top down by recursion: for a/b/c it first asks for a/b, which asks for a; there
// the parent is "." and the recursion ends. For an absolute path it ends at the first existing
// directory, at the latest "/".
bool ForceDirectories(const std::string& Path) {
  std::string dir = Path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) {
    errno = ENOENT;
    return false;
  }
  if (DirectoryExists(dir)) return true;
  std::string parent = ExtractFileDir(dir);
  if (parent != dir && parent != "." && !ForceDirectories(parent)) return false;
  if (mkdir(dir.c_str(), 0777) == 0) return true;
  // Another process may have made it meanwhile.
  return errno == EEXIST && DirectoryExists(dir);
}

bool DeleteFile(const std::string& Path) { return unlink(Path.c_str()) == 0; }

bool RenameFile(const std::string& OldName, const std::string& NewName) {
  return RenameNoReplace(AT_FDCWD, OldName.c_str(), NewName.c_str()) == 0;
}

bool ReplaceFile(const std::string& OldName, const std::string& NewName) {
  return rename(OldName.c_str(), NewName.c_str()) == 0;
}

bool SetFileTime(const std::string& Path, TFileTime LastWrite) {
  struct timespec times[2];
  TimesOf(LastWrite, times);
  return utimensat(AT_FDCWD, Path.c_str(), times, 0) == 0;
}

bool SetHandleMode(const TFileHandle& File, std::uint32_t Mode) {
  return fchmod(File.Get(), Mode & 07777) == 0;
}

bool SetHandleTime(const TFileHandle& File, TFileTime LastWrite) {
  struct timespec times[2];
  TimesOf(LastWrite, times);
  return futimens(File.Get(), times) == 0;
}

TFileTime UnixToFileTime(std::int64_t Seconds, std::int64_t Nanoseconds) {
  // Parts of a nanosecond count below 100 are cut off, so a time converted there and back can lose
  // up to 99 ns. Second 0 of 1970 gives 116444736000000000.
  return (Seconds + kFileTimeEpochSeconds) * 10'000'000 + Nanoseconds / 100;
}

void FileTimeToUnix(TFileTime Time, std::int64_t& Seconds, std::int64_t& Nanoseconds) {
  std::int64_t ticks = Time - kFileTimeEpochSeconds * 10'000'000;
  Seconds = ticks / 10'000'000;
  std::int64_t rest = ticks % 10'000'000;
  // C++ division rounds toward zero, so times before 1970 leave a negative rest, which timespec
  // does not allow. One tick before 1970 is ticks = -1: Seconds 0 and rest -1 become Seconds -1
  // and rest 9999999, that is 999999900 ns.
  if (rest < 0) {
    rest += 10'000'000;
    --Seconds;
  }
  Nanoseconds = rest * 100;
}

// --- path text ---

std::string ExtractFileDir(const std::string& Path) {
  auto slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

std::string ExtractFileName(const std::string& Path) {
  auto slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& Path) {
  auto slash = Path.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  auto dot = Path.rfind('.');
  // A dot before the name belongs to a directory (a.d/file) and one at its start marks a hidden
  // name (.profile); neither begins an extension. Only the last dot counts, so x.tar.gz gives .gz.
  if (dot == std::string::npos || dot <= nameStart) return "";
  return Path.substr(dot);
}

std::string ChangeFileExt(const std::string& Path, std::string_view Ext) {
  std::string ext = ExtractFileExt(Path);
  // Cutting by the extension's length leaves dots in directory names alone: a.d/file with .txt
  // becomes a.d/file.txt. An empty Ext just removes the extension.
  std::string result = Path.substr(0, Path.size() - ext.size());
  result.append(Ext);
  return result;
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  // An empty path must stay empty, since adding "/" would turn it into the root.
  if (Path.empty() || Path.back() == '/') return Path;
  return Path + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& Path) {
  std::string result = Path;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string GetCurrentDir() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return "";
  // getcwd ends the text with a NUL inside the larger buffer; the string is cut there so that the
  // padding does not become part of the path.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

bool RealPath(const std::string& Path, std::string& Resolved) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free. Resolved is written only on success.
  char* real = realpath(Path.c_str(), nullptr);
  if (!real) return false;
  Resolved = real;
  free(real);
  return true;
}

std::string ExpandFileName(const std::string& Path) {
  if (Path.empty() || Path[0] == '/') return Path;
  std::string base = GetCurrentDir();
  if (base.empty()) return Path;
  std::string rest = Path;
  // Removes leading "./" parts together with extra slashes, so .//x becomes x. A ".." is kept as
  // it stands, because dropping it as text could give another file when links are involved.
  while (rest.rfind("./", 0) == 0) {
    rest.erase(0, 2);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  }
  if (rest == ".") rest.clear();
  return rest.empty() ? base : IncludeTrailingPathDelimiter(base) + rest;
}

// --- handles ---

TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept {
  // Without this check a self-assignment would close the descriptor and lose it.
  if (this != &Other) {
    Close();
    FFd = Other.Release();
  }
  return *this;
}

void TFileHandle::Close() {
  if (FFd >= 0) {
    // Handles are often destroyed between a failed call and the caller's look at errno, as in
    // SyncDirectory when fsync fails. Keeping errno across close lets the caller see the real
    // cause.
    int saved = errno;
    ::close(FFd);
    errno = saved;
    FFd = -1;
  }
}

TFileHandle OpenFile(const std::string& Path, TOpenMode Mode) {
  switch (Mode) {
    case TOpenMode::Read:
      return OpenWithFlags(Path, O_RDONLY);
    case TOpenMode::Create:
      return OpenWithFlags(Path, O_RDWR | O_CREAT | O_TRUNC);
    case TOpenMode::ReadWrite:
      return OpenWithFlags(Path, O_RDWR | O_CREAT);
    case TOpenMode::OwnFile:
      return OpenWithFlags(Path, O_RDWR | O_CREAT | O_NOFOLLOW);
  }
  return TFileHandle();
}

TFileHandle OpenForReading(const std::string& Path) { return OpenWithFlags(Path, O_RDONLY); }

TFileHandle OpenForAppend(const std::string& Path, bool WriteThrough) {
  return OpenWithFlags(Path, O_RDWR | O_CREAT | O_APPEND | (WriteThrough ? O_DSYNC : 0));
}

// A flock lock belongs to the open file, not the process: a second open of the same file conflicts
// even within this process, and the lock goes when the last descriptor for that open is closed.
bool TryLockFile(const TFileHandle& File, TLockKind Kind) {
  return flock(File.Get(), (Kind == TLockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

std::int64_t ReadFromHandle(const TFileHandle& File, void* Buffer, std::size_t Count) {
  for (;;) {
    ssize_t n = ::read(File.Get(), Buffer, Count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::int64_t SeekHandle(const TFileHandle& File, std::int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == TSeekOrigin::Begin ? SEEK_SET : Origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  return lseek(File.Get(), static_cast<off_t>(Offset), whence);
}

std::int64_t HandleSize(const TFileHandle& File) {
  struct stat st;
  return fstat(File.Get(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// fdatasync also writes the metadata needed to read the data back, such as a new size, but may
// leave out the timestamps.
bool SyncFile(const TFileHandle& File) { return fdatasync(File.Get()) == 0; }

bool SyncDirectory(const TFileHandle& Dir) {
  // fsync refuses an O_PATH handle: a readable one is opened through it.
  TFileHandle readable(openat(Dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return readable.Valid() && fsync(readable.Get()) == 0;
}

bool GetHandleInfo(const TFileHandle& File, TFileInfo& Info) {
  struct stat st;
  if (fstat(File.Get(), &st) != 0) return false;
  FillInfo(st, Info);
  return true;
}

bool TruncateFile(const TFileHandle& File, std::int64_t Size) {
  return ftruncate(File.Get(), static_cast<off_t>(Size)) == 0;
}

bool ReadWholeFile(const std::string& Path, std::string& Out) {
  Out.clear();
  TFileHandle file = OpenForReading(Path);
  if (!file.Valid()) return false;
  struct stat st {};
  if (fstat(file.Get(), &st) != 0) st = {};
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Read straight into the final buffer: a list of 60 MB is then one read,
  // not a thousand reads and copies. One byte more than the size is asked
  // for, so a file that grew meanwhile is noticed; a short read of a regular
  // file is its end (not of a /proc file, which says size 0).
  const bool regular = S_ISREG(st.st_mode) && st.st_size > 0;
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  std::size_t have = 0;
  for (;;) {
    Out.resize(capacity);
    ssize_t n = ::read(file.Get(), Out.data() + have, capacity - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      Out.clear();
      errno = saved;
      return false;
    }
    have += static_cast<std::size_t>(n);
    if (n == 0 || (regular && have < capacity)) break;
    if (have == capacity) capacity *= 2;
  }
  Out.resize(have);
  return true;
}

bool WriteAll(int Fd, const void* Data, std::size_t Count) {
  const char* p = static_cast<const char*>(Data);
  while (Count > 0) {
    ssize_t n = ::write(Fd, p, Count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write is not an error: if 4 of 10 bytes were taken, the next round starts at byte 4
    // with 6 left. A Count of 0 succeeds without calling write.
    p += n;
    Count -= static_cast<std::size_t>(n);
  }
  return true;
}

// --- entries of a directory handle ---

bool GetEntryInfo(const TFileHandle& Dir, const std::string& Name, TFileInfo& Info) {
  struct stat st;
  if (Name.empty() || fstatat(Dir.Get(), Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  FillInfo(st, Info);
  return true;
}

bool DeleteEntry(const TFileHandle& Dir, const std::string& Name) {
  return unlinkat(Dir.Get(), Name.c_str(), 0) == 0;
}

bool RemoveDirEntry(const TFileHandle& Dir, const std::string& Name) {
  return unlinkat(Dir.Get(), Name.c_str(), AT_REMOVEDIR) == 0;
}

bool RenameEntry(const TFileHandle& Dir, const std::string& OldName, const std::string& NewName) {
  return RenameNoReplace(Dir.Get(), OldName.c_str(), NewName.c_str()) == 0;
}

bool ReplaceEntry(const TFileHandle& Dir, const std::string& OldName, const std::string& NewName) {
  return renameat(Dir.Get(), OldName.c_str(), Dir.Get(), NewName.c_str()) == 0;
}

bool IsEntryReadOnly(const TFileHandle& Dir, const std::string& Name) {
  TFileInfo info;
  // Directories and links give false through info.Regular, and a missing entry through
  // GetEntryInfo.
  return GetEntryInfo(Dir, Name, info) && info.Regular && (info.Mode & S_IWUSR) == 0;
}

bool ResetEntryReadOnly(const TFileHandle& Dir, const std::string& Name) {
  // chmod follows links, and fchmodat cannot be told not to: the mode is
  // set through a handle on the entry itself, checked to be a regular file.
  TFileHandle entry(openat(Dir.Get(), Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!entry.Valid() || fstat(entry.Get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EPERM;
    return false;
  }
  if (st.st_mode & S_IWUSR) return true;
  // fchmod refuses an O_PATH handle with EBADF, so the mode goes through the handle's entry in
  // /proc. That leads to the very file checked above, even if Name has been given to another file
  // since. It needs /proc to be mounted.
  std::string self = "/proc/self/fd/" + std::to_string(entry.Get());
  return chmod(self.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

TFileHandle CreateUniqueEntry(const TFileHandle& Dir, std::string_view Prefix, std::string& Name,
                              unsigned Mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Name.assign(Prefix).append(UniqueSuffix());
    TFileHandle file(
        openat(Dir.Get(), Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode));
    if (file.Valid() || errno != EEXIST) return file;
  }
  return TFileHandle();
}

// Whether this process can name an unnamed file at all: by its descriptor
// (CAP_DAC_READ_SEARCH) or by its /proc name. Without either, written
// content could never get a name, so no such file is made.
static bool CanNameUnnamedEntries() {
  static const bool can = [] {
    if (access("/proc/self/fd", X_OK) == 0) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_DAC_READ_SEARCH)].effective & CAP_TO_MASK(CAP_DAC_READ_SEARCH)) != 0;
  }();
  return can;
}

TFileHandle CreateUnnamedEntry(const TFileHandle& Dir, unsigned Mode) {
  if (!CanNameUnnamedEntries()) {
    errno = EOPNOTSUPP;
    return TFileHandle();
  }
  return TFileHandle(openat(Dir.Get(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, Mode));
}

bool NameUnnamedEntry(const TFileHandle& File, const TFileHandle& Dir, const std::string& Name) {
  // Linking a descriptor itself needs CAP_DAC_READ_SEARCH; its /proc name
  // does the same for anyone who holds it open. Once refused, always.
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (linkat(File.Get(), "", Dir.Get(), Name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  char procPath[32];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", File.Get());
  return linkat(AT_FDCWD, procPath, Dir.Get(), Name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool NameUnnamedEntryUniquely(const TFileHandle& File, const TFileHandle& Dir, std::string_view Prefix,
                              std::string& Name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Name.assign(Prefix).append(UniqueSuffix());
    if (NameUnnamedEntry(File, Dir, Name)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

unsigned ProcessUmask() {
  static const unsigned mask = [] {
    unsigned value = 0777;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Umask: %o", &value) == 1) break;
      std::fclose(status);
    }
    return value & 0777;
  }();
  return mask;
}

TFileHandle CreateUniqueFile(const std::string& Dir, std::string_view Prefix, std::string& Path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Path = IncludeTrailingPathDelimiter(Dir.empty() ? std::string(".") : Dir);
    Path.append(Prefix).append(UniqueSuffix());
    TFileHandle file = OpenWithFlags(Path, O_WRONLY | O_CREAT | O_EXCL);
    if (file.Valid() || errno != EEXIST) return file;
  }
  return TFileHandle();
}

// --- atomic file ---

TAtomicFile::TAtomicFile(const std::string& Target) : FTarget(ResolveLinkTarget(Target)) {
  // The temporary file must be in the target's own directory, because rename cannot cross file
  // systems. FTarget is already resolved here, so for a link this is the directory of the file it
  // names.
  FHandle = CreateUniqueFile(ExtractFileDir(FTarget), kTempFilePrefix, FTempPath);
  if (!FHandle.Valid()) RaiseLastOSError(FTarget);
  TFileInfo info;
  // When the target does not exist yet, GetFileInfo fails and the new file keeps the mode it was
  // created with.
  if (GetFileInfo(FTarget, info) && fchmod(FHandle.Get(), info.Mode & 07777) != 0) {
    int saved = errno;
    // A constructor that throws gets no destructor call, so the temporary file has to be removed
    // here. The error was saved first because unlink may change errno.
    FHandle.Close();
    unlink(FTempPath.c_str());
    RaiseOSError(saved, FTarget);
  }
}

TAtomicFile::~TAtomicFile() {
  // Also covers a Commit that failed: if the descriptor was already released, Close does nothing
  // and only the temporary name is left to remove.
  if (!FCommitted) {
    FHandle.Close();
    unlink(FTempPath.c_str());
  }
}

// Errors name the target: the temporary file is ours, the target the file
// the user knows (and the cause, a full disk say, is the same for both).
void TAtomicFile::Write(std::string_view Data) {
  if (!FHandle.Valid() || !WriteAll(FHandle.Get(), Data.data(), Data.size())) RaiseLastOSError(FTarget);
  FWritten = FWritten || !Data.empty();
}

void TAtomicFile::Commit() {
  if (FCommitted) return;
  if (!FHandle.Valid()) RaiseOSError(EBADF, FTarget);
  // Data first, then the name: after a crash the target is old or new, whole.
  // An empty file has no data the name could overtake; its flush would only
  // cost: on a file system without a journal every flush slows the inode
  // allocation of all processes that create files meanwhile.
  if (FWritten && fdatasync(FHandle.Get()) != 0 && errno != EINVAL) RaiseLastOSError(FTarget);
  int fd = FHandle.Release();
  if (::close(fd) != 0 && errno != EINTR) RaiseLastOSError(FTarget);
  if (rename(FTempPath.c_str(), FTarget.c_str()) != 0) RaiseLastOSError(FTarget);
  FCommitted = true;
}

}  // namespace orvex
