#pragma once
// TFileFilter: what a walk takes from a tree, and its storage as six
// name=value settings lines ("dir", "inmask", "exmask", "exdir", "expath",
// "recurse").

#include <cstdint>
#include <string>
#include <string_view>

#include "util/string_list.h"

namespace orvex {

// Members of TFileFilter::Options.
enum TFilterOption : std::uint32_t {
  NoRecurse = 1u << 0,  // do not descend into subdirectories
  // Leave out links that resolve outside Dir's real root (a published tree,
  // where a link must not publish what lies beyond it). Never stored.
  LinksBeneathRoot = 1u << 1,
};

struct TFileFilter {
  std::string Dir;     // root of the walk (native path)
  std::string InMask;  // include masks for file names, ";"-separated; empty = "*"
  std::string ExMask;  // exclude masks for file names
  std::string ExDir;   // exclude masks for directory names
  std::string ExPath;  // exclude masks for relative paths (files and directories)
  std::uint32_t Options = 0;
};

// True when a walk under Filter would not enter the directory RelDir (below
// the root, "\" between components): the walk does not recurse, a component
// matches ExDir, or RelDir or a directory above it matches ExPath.
bool FilterExcludesDir(const TFileFilter& Filter, std::string_view RelDir);

// True when a walk under Filter would not take the file RelPath (below the
// root, "\" between components): its directory is excluded as above, or its
// name fails InMask or matches ExMask, or RelPath matches ExPath. So a list
// made elsewhere can be read through the filter the walk applies.
bool FilterExcludesFile(const TFileFilter& Filter, std::string_view RelPath);
// True when FilterExcludesFile holds for no path at all: no masks (InMask
// empty or "*") and recursing.
bool FilterExcludesNothing(const TFileFilter& Filter);
// Clears the options (recursive walk); the strings are left as they are.
void InitFileFilter(TFileFilter& Filter);

// Reads the filter from settings lines: each string is the value of its key
// (empty when missing); "recurse" is an integer defaulting to 1 when missing
// or not an integer, and only 0 turns recursion off.
void LoadFileFilter(TFileFilter& Filter, const TStringList& List);

// Writes the filter into settings lines: the five strings (an empty one
// deletes its line) and "recurse" as "1" or "0", which is always written.
void SaveFileFilter(const TFileFilter& Filter, TStringList& List);

}  // namespace orvex
