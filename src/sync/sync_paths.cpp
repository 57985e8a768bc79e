#include "sync/sync_paths.h"

#include <algorithm>

namespace orvex {

std::string ToNativeRelPath(std::string_view RelPath) {
  std::string out(RelPath);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string ToListRelPath(std::string_view NativeRelPath) {
  std::string out(NativeRelPath);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

bool IsSafeRelPath(std::string_view RelPath) {
  if (RelPath.empty() || RelPath.front() == '\\' || RelPath.front() == '/') return false;
  if (RelPath.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= RelPath.size()) {
    std::size_t end = RelPath.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = RelPath.size();
    if (RelPath.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace orvex
