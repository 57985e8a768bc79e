// The kernel's RESOLVE_BENEATH answers most look-ups in one call. Where it
// is missing, or refuses (an absolute link, a directory still to be made),
// our own walk decides: it keeps a stack of handles from the root down, opens
// each component with O_NOFOLLOW, pops the stack for "..", and splices the
// text of a link into the components still to go, so no look-up ever climbs
// above the root or leaves it through a link.
#include "platform/beneath_dir.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <deque>
#include <vector>

namespace orvex {

namespace {

// Links a look-up may follow before it gives up (the kernel's own bound).
constexpr int kMaxLinks = 40;

// Set once the kernel said it has no openat2.
std::atomic<bool> gNoOpenat2{false};

std::deque<std::string> SplitComponents(std::string_view Path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= Path.size()) {
    std::size_t end = Path.find('/', start);
    if (end == std::string_view::npos) end = Path.size();
    std::string_view part = Path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

int OpenDirEntry(int At, const std::string& Name) {
  return ::openat(At, Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The directory RelDir beneath Root in one call; -1 when the kernel cannot
// or will not (the walk then decides).
int OpenBeneathFast(int Root, const std::string& RelDir) {
  if (gNoOpenat2.load(std::memory_order_relaxed)) return -1;
  struct open_how how = {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, Root, RelDir.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) gNoOpenat2.store(true, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

bool ReadLinkAt(int At, const std::string& Name, std::string& Text) {
  Text.assign(PATH_MAX, '\0');
  ssize_t n = ::readlinkat(At, Name.c_str(), Text.data(), Text.size());
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) >= Text.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  Text.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace

void TBeneathDir::UseKernelResolve(bool Value) { gNoOpenat2.store(!Value, std::memory_order_relaxed); }

bool TBeneathDir::Open(const std::string& Root) {
  FRoot = TFileHandle(::open(Root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  FRootPath = Root;
  FRealRoot.clear();
  if (!FRoot.Valid()) return false;
  // An absolute link names the root by its real path, if it names it at all.
  std::string self = "/proc/self/fd/" + std::to_string(FRoot.Get());
  int saved = errno;
  if (!RealPath(self, FRealRoot) && !RealPath(Root, FRealRoot)) FRealRoot.clear();
  errno = saved;
  if (FRealRoot == "/") FRealRoot.clear();  // every absolute link would lead "inside"
  return true;
}

TFileHandle TBeneathDir::OpenParent(std::string_view RelPath, bool CreateDirs, std::string& Name) const {
  Name.clear();
  if (!FRoot.Valid()) {
    errno = EBADF;
    return TFileHandle();
  }
  if (!RelPath.empty() && RelPath.front() == '/') {
    errno = kErrPathLeadsOut;
    return TFileHandle();
  }
  std::size_t slash = RelPath.rfind('/');
  std::string_view last = slash == std::string_view::npos ? RelPath : RelPath.substr(slash + 1);
  std::string dir(slash == std::string_view::npos ? std::string_view() : RelPath.substr(0, slash));
  if (last.empty() || last == "." || last == "..") {
    errno = EINVAL;
    return TFileHandle();
  }
  Name.assign(last);
  if (dir.empty()) return TFileHandle(::fcntl(FRoot.Get(), F_DUPFD_CLOEXEC, 0));
  int fd = OpenBeneathFast(FRoot.Get(), dir);
  if (fd >= 0) return TFileHandle(fd);
  return WalkTo(dir, CreateDirs);
}

TFileHandle TBeneathDir::WalkTo(std::string_view RelDir, bool CreateDirs) const {
  std::vector<TFileHandle> stack;
  stack.emplace_back(::fcntl(FRoot.Get(), F_DUPFD_CLOEXEC, 0));
  if (!stack.back().Valid()) return TFileHandle();
  std::deque<std::string> todo = SplitComponents(RelDir);
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "..") {
      if (stack.size() == 1) {
        errno = kErrPathLeadsOut;
        return TFileHandle();
      }
      stack.pop_back();
      continue;
    }
    int at = stack.back().Get();
    int fd = OpenDirEntry(at, part);
    if (fd < 0 && errno == ENOENT && CreateDirs) {
      // Another process may make it meanwhile: EEXIST is as good.
      if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) return TFileHandle();
      fd = OpenDirEntry(at, part);
    }
    if (fd >= 0) {
      stack.emplace_back(fd);
      continue;
    }
    if (errno != ENOTDIR && errno != ELOOP) return TFileHandle();
    struct stat st;
    if (::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TFileHandle();
    if (!S_ISLNK(st.st_mode)) {
      errno = ENOTDIR;
      return TFileHandle();
    }
    if (++links > kMaxLinks) {
      errno = ELOOP;
      return TFileHandle();
    }
    std::string text;
    if (!ReadLinkAt(at, part, text)) return TFileHandle();
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '/') {
      // Absolute: usable only when it names a place below the root.
      bool inside = !FRealRoot.empty() && rest.substr(0, FRealRoot.size()) == FRealRoot &&
                    (rest.size() == FRealRoot.size() || rest[FRealRoot.size()] == '/');
      if (!inside) {
        errno = kErrPathLeadsOut;
        return TFileHandle();
      }
      stack.resize(1);
      rest.remove_prefix(FRealRoot.size());
    }
    std::deque<std::string> spliced = SplitComponents(rest);
    todo.insert(todo.begin(), spliced.begin(), spliced.end());
  }
  return std::move(stack.back());
}

}  // namespace orvex
