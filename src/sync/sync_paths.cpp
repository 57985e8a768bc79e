/*
 * Swaps separators between the list and local forms and vets relative paths; the conversions check
 * nothing, so vetting is a separate call.
 */
#include "sync/sync_paths.h"

#include <algorithm>

#include "base/format.h"
#include "sync/sync_texts.h"

namespace orvex {

std::string ToNativeRelPath(std::string_view RelPath) {
  std::string out;
  AppendNativeRelPath(out, RelPath);
  return out;
}

void AppendNativeRelPath(std::string& Out, std::string_view RelPath) {
  // Only the appended part is converted; what Out already held keeps its backslashes.
  const std::size_t from = Out.size();
  Out.append(RelPath);
  std::replace(Out.begin() + static_cast<std::ptrdiff_t>(from), Out.end(), '\\', '/');
}

std::string ToListRelPath(std::string_view NativeRelPath) {
  std::string out(NativeRelPath);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

bool IsSafeRelPath(std::string_view RelPath, std::string* Reason) {
  auto refuse = [Reason](std::string_view Text) {
    if (Reason) *Reason = Text;
    return false;
  };
  if (RelPath.empty()) return refuse(kPathEmptyName);
  if (RelPath.front() == '\\' || RelPath.front() == '/') return refuse(kPathAbsolute);
  std::size_t start = 0;
  // The bound includes the size so that a trailing separator yields an empty last part: for "a\"
  // start reaches 2, the size, and the path is refused.
  while (start <= RelPath.size()) {
    std::size_t end = RelPath.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = RelPath.size();
    const std::string_view part = RelPath.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return refuse(Format(kPathBadPart, {part}));
    start = end + 1;
  }
  // Unsigned, because bytes above 127 would be negative where char is signed and be refused.
  for (unsigned char c : RelPath)
    if (c < 32) return refuse(kPathControlChar);
  return true;
}

}  // namespace orvex
