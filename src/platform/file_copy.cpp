// The copy runs in three steps: open the source and a fresh temporary file
// beside the target (O_EXCL, so we never write into someone else's file),
// move the bytes with the fastest means the kernel grants (FICLONE, then
// copy_file_range, then read/write), then carry over mode and time and rename
// the temporary file into place. Every failure unlinks the temporary file.
#include "platform/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

namespace orvex {

namespace {

constexpr std::size_t kCopyBufferSize = 1 << 20;

int ReadWriteCopy(int In, int Out) {
  // One buffer per thread, not cleared: most calls only confirm the end of
  // a file that copy_file_range already moved.
  thread_local std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  for (;;) {
    ssize_t got = ::read(In, buffer.get(), kCopyBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (!WriteAll(Out, buffer.get(), static_cast<std::size_t>(got))) return errno;
  }
}

// Set once the kernel refused a reflink: most runs stay on one file system,
// so the refused ioctl is not repeated for every file.
std::atomic<bool> gCloneRefused{false};

int CopyContent(int In, int Out, off_t Size) {
  if (Size == 0) return ReadWriteCopy(In, Out);  // a file that reports no size may still have bytes
  if (!gCloneRefused.load(std::memory_order_relaxed)) {
    if (::ioctl(Out, FICLONE, In) == 0) return 0;
    if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL || errno == ENOSYS)
      gCloneRefused.store(true, std::memory_order_relaxed);
  }
  off_t left = Size;
  bool first = true;
  while (left > 0) {
    ssize_t moved = ::copy_file_range(In, nullptr, Out, nullptr, static_cast<std::size_t>(left), 0);
    if (moved < 0) {
      if (errno == EINTR) continue;
      // Refused before any byte moved (other file system, old kernel, share):
      // fall back to plain reads and writes.
      if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EPERM || errno == EBADF))
        return ReadWriteCopy(In, Out);
      return errno;
    }
    if (moved == 0) return 0;  // the source shrank while we copied
    first = false;
    left -= moved;
  }
  return 0;
}

std::function<void(const std::string&)>& ContentHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// The source is the same version as when the copy began.
bool Unchanged(int In, const struct stat& Before) {
  struct stat after;
  if (::fstat(In, &after) != 0) return false;
  return after.st_size == Before.st_size && after.st_mtim.tv_sec == Before.st_mtim.tv_sec &&
         after.st_mtim.tv_nsec == Before.st_mtim.tv_nsec;
}

}  // namespace

void SetCopyContentHook(std::function<void(const std::string&)> Hook) { ContentHook() = std::move(Hook); }

int CopyFileAtomic(const std::string& Source, const TFileHandle& TargetDir, const std::string& Name,
                   TCopyMode Mode, TCopyFlush Flush) {
  TFileHandle in = OpenForReading(Source);
  if (!in.Valid()) return errno;
  struct stat src;
  if (::fstat(in.Get(), &src) != 0) return errno;
  if (S_ISDIR(src.st_mode)) return EISDIR;
  if (!S_ISREG(src.st_mode)) return EINVAL;

  // A new file needs no look at the target: the no-replace rename refuses
  // an existing one. A link in the way is replaced as a link: what it names
  // is neither looked at nor written.
  TFileInfo dst;
  if (Mode == TCopyMode::cmReplace && GetEntryInfo(TargetDir, Name, dst)) {
    if (dst.Directory) return EISDIR;
    if (dst.Regular && (dst.Mode & S_IWUSR) == 0) return EACCES;
  }

  // Made with its final permission bits, so no one else can read a private
  // file while it is written; the mask may take some away, which fchmod
  // gives back.
  const unsigned mode = src.st_mode & 0777;
  std::string temp;
  TFileHandle out = CreateUniqueEntry(TargetDir, kTempFilePrefix, temp, mode);
  if (!out.Valid()) return errno;

  int rc = CopyContent(in.Get(), out.Get(), src.st_size);
  if (ContentHook()) ContentHook()(Source);
  // A file rewritten while we read it gave us a mix of two versions.
  if (rc == 0 && !Unchanged(in.Get(), src)) rc = kErrSourceChanged;
  if (rc == 0 && (mode & ProcessUmask()) != 0 && ::fchmod(out.Get(), mode) != 0) rc = errno;
  if (rc == 0) {
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (::futimens(out.Get(), times) != 0) rc = errno;
  }
  if (rc == 0 && Flush == TCopyFlush::cfDurable && !SyncFile(out)) rc = errno;
  if (::close(out.Release()) != 0 && rc == 0) rc = errno;
  if (rc == 0) {
    bool moved = Mode == TCopyMode::cmNoReplace ? RenameEntry(TargetDir, temp, Name)
                                                : ReplaceEntry(TargetDir, temp, Name);
    if (!moved) rc = LastOSError();
    // The new name survives a power cut too (the copy is in place whatever
    // this says).
    if (moved && Flush == TCopyFlush::cfDurable) SyncDirectory(TargetDir);
  }
  if (rc != 0) DeleteEntry(TargetDir, temp);
  return rc;
}

}  // namespace orvex
