#pragma once
// Relative paths of lists, change lists and "del" entries ("\" between
// components, as the list formats require) at the file-system boundary.
// Pure functions; safe from any thread.

#include <string>
#include <string_view>

namespace orvex {

// "\" becomes "/": the form that is joined to a local directory.
std::string ToNativeRelPath(std::string_view RelPath);
// ToNativeRelPath(RelPath) appended to Out (a caller's reused buffer).
void AppendNativeRelPath(std::string& Out, std::string_view RelPath);
// "/" becomes "\": the form lists and "del" hold.
std::string ToListRelPath(std::string_view NativeRelPath);

// The one rule for a relative path that a list, a change list, a "del"
// entry or a peer names, before it is joined to a tree: not empty, no
// leading "\" or "/", no empty, "." or ".." component (components are split
// at "\" and "/" alike), no character below 32 (NUL included). Such a name
// could lead out of the tree, or past a check that compares names; the
// walker never lists one. When Reason is given and the path is refused, it
// receives the user's text saying why, e.g. недопустимая часть пути "..".
bool IsSafeRelPath(std::string_view RelPath, std::string* Reason = nullptr);

}  // namespace orvex
