#include "platform/directory_enum.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace orvex {

namespace {

std::int64_t ToFileTime(const struct timespec& Time) { return UnixToFileTime(Time.tv_sec, Time.tv_nsec); }

void FillEntry(const struct stat& St, TDirEntry& Entry) {
  if (S_ISDIR(St.st_mode))
    Entry.Kind = TEntryKind::ekDirectory;
  else if (S_ISREG(St.st_mode) || S_ISLNK(St.st_mode))
    Entry.Kind = TEntryKind::ekFile;
  else
    Entry.Kind = TEntryKind::ekOther;
  Entry.Size = Entry.Kind == TEntryKind::ekDirectory ? 0 : static_cast<std::int64_t>(St.st_size);
  Entry.LastWriteTime = ToFileTime(St.st_mtim);
  Entry.Device = St.st_dev;
  Entry.Inode = St.st_ino;
  Entry.HasFacts = true;
}

// stat following links; a dangling link falls back to the link itself.
bool StatAt(int DirFd, const char* Name, struct stat& St) {
  if (fstatat(DirFd, Name, &St, 0) == 0) return true;
  if (errno != ENOENT && errno != ELOOP) return false;
  return fstatat(DirFd, Name, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(St.st_mode);
}

// O_NONBLOCK so that opening a FIFO cannot hang; it means nothing for a
// regular file, and anything else is refused right after.
constexpr int kTreeFileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Keeps Fd when it is a regular file; otherwise closes it with errno set.
TFileHandle RegularOnly(int Fd) {
  TFileHandle handle(Fd);
  if (Fd < 0) return handle;
  struct stat st;
  if (fstat(Fd, &st) != 0) return TFileHandle();
  if (!S_ISREG(st.st_mode)) {
    handle.Close();
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // for the caller's message
    return TFileHandle();
  }
  return handle;
}

bool IsPlainRelative(const std::string& RelPath) {
  if (RelPath.empty() || RelPath[0] == '/') return false;
  std::size_t start = 0;
  while (start <= RelPath.size()) {
    std::size_t end = RelPath.find('/', start);
    if (end == std::string::npos) end = RelPath.size();
    std::string_view part(RelPath.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

TDirEnum::TDirEnum(const std::string& Dir, bool Facts) : FFacts(Facts) {
  if (Dir.empty()) return;  // no directory named: nothing to list
  DIR* dir = opendir(Dir.c_str());
  if (!dir) return;
  // opendir uses O_CLOEXEC on glibc; make sure of it all the same.
  int fd = dirfd(dir);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct stat st;
  if (fstat(fd, &st) == 0) {
    FDevice = st.st_dev;
    FInode = st.st_ino;
  }
  FDir = dir;
}

TDirEnum::~TDirEnum() {
  if (FDir) closedir(static_cast<DIR*>(FDir));
}

bool TDirEnum::Next(TDirEntry& Entry) {
  if (!FDir) return false;
  DIR* dir = static_cast<DIR*>(FDir);
  while (true) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (!d) return false;
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (!FFacts && (d->d_type == DT_REG || d->d_type == DT_DIR)) {
      Entry.Name.assign(name);
      Entry.Kind = d->d_type == DT_DIR ? TEntryKind::ekDirectory : TEntryKind::ekFile;
      Entry.Size = Entry.LastWriteTime = 0;
      Entry.Device = Entry.Inode = 0;
      Entry.HasFacts = false;
      Entry.Link = false;
      return true;
    }
    struct stat st;
    bool link = d->d_type == DT_LNK;
    // Some file systems do not give the kind in the listing.
    if (d->d_type == DT_UNKNOWN && fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      link = S_ISLNK(st.st_mode);
    if (!StatAt(dirfd(dir), name, st)) continue;  // vanished meanwhile
    Entry.Name.assign(name);
    FillEntry(st, Entry);
    Entry.Link = link;
    return true;
  }
}

bool LookUpEntry(const std::string& Path, TDirEntry& Entry) {
  struct stat st;
  if (!StatAt(AT_FDCWD, Path.c_str(), st)) return false;
  auto slash = Path.find_last_of('/');
  Entry.Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  FillEntry(st, Entry);
  return true;
}

TFileHandle OpenTreeFile(const std::string& Path) { return RegularOnly(open(Path.c_str(), kTreeFileFlags)); }

TFileHandle OpenTreeRoot(const std::string& Root) {
  return TFileHandle(open(Root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

TFileHandle OpenTreeFileBeneath(const TFileHandle& Root, const std::string& RelPath) {
  if (!Root.Valid()) return TFileHandle();
  if (!IsPlainRelative(RelPath)) {
    errno = EINVAL;
    return TFileHandle();
  }
  struct open_how how {};
  how.flags = kTreeFileFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, Root.Get(), RelPath.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) return OpenTreeFileByWalk(Root, RelPath);
  return RegularOnly(static_cast<int>(fd));
}

TFileHandle OpenTreeFileByWalk(const TFileHandle& Root, const std::string& RelPath) {
  if (!Root.Valid()) return TFileHandle();
  if (!IsPlainRelative(RelPath)) {
    errno = EINVAL;
    return TFileHandle();
  }
  TFileHandle dir;  // below Root, once the walk has left it
  std::size_t start = 0;
  for (;;) {
    const int at = dir.Valid() ? dir.Get() : Root.Get();
    std::size_t end = RelPath.find('/', start);
    std::string part = RelPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) return RegularOnly(openat(at, part.c_str(), kTreeFileFlags | O_NOFOLLOW));
    dir = TFileHandle(openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.Valid()) return dir;
    start = end + 1;
  }
}

std::ptrdiff_t ReadTreeFile(int Fd, void* Buffer, std::size_t Count) {
  // Fills the buffer as far as the file goes, so that a read cut short by a
  // signal or a network file system does not end a digest early.
  auto* out = static_cast<char*>(Buffer);
  std::size_t done = 0;
  while (done < Count) {
    ssize_t n = read(Fd, out + done, Count - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;  // the bytes before it are no part of a file the caller can use
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

void AdviseSequentialRead(int Fd) { posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

}  // namespace orvex
