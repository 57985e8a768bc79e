#pragma once
// Relative paths of lists, change lists and "del" entries ("\" between
// components, as the list formats require) at the file-system boundary.
// Pure functions; safe from any thread.

#include <string>
#include <string_view>

namespace orvex {

// "\" becomes "/": the form that is joined to a local directory.
std::string ToNativeRelPath(std::string_view RelPath);
// "/" becomes "\": the form lists and "del" hold.
std::string ToListRelPath(std::string_view NativeRelPath);

// False for a relative path that would lead out of the tree it is joined to:
// empty, beginning with "\" or "/", holding a component "..", or a NUL byte.
// Components are split at "\" and "/" alike.
bool IsSafeRelPath(std::string_view RelPath);

}  // namespace orvex
