#pragma once
// How a sync server knows the lists it and every other server store in a
// published tree. Their names stay what the configuration gives (users and
// directory-master jobs read base.md5 by that name), so the marker is a file
// beside them: ".orvex-stored-lists" in each folder that holds such a list,
// naming them one per line. Every server process that stores a list there
// adds its name before the list is written, and every catalogue's walk
// leaves out the files its folder's marker names, and the marker itself:
// two servers publishing one folder never publish each other's lists.
//
// Threads: MarkStoredList may run in several processes at once (lines are
// appended); a TStoredListLister belongs to one thread.

#include <set>
#include <string>
#include <string_view>

#include "catalogue/file_lister.h"

namespace orvex {

inline constexpr std::string_view kStoredListMarker = ".orvex-stored-lists";

// Names the file Path in the marker of its folder, creating the marker when
// needed; nothing when it is named already. False (errno kept) when the
// marker cannot be read or written.
bool MarkStoredList(const std::string& Path);

// The CSV walk of a catalogue: leaves out every file named in its folder's
// marker, and the marker files themselves.
class TStoredListLister : public TCSVLister {
 protected:
  bool AcceptEntry() override;

 private:
  std::string FMarkedDir;  // the folder whose marker FMarked holds
  std::set<std::string> FMarked;
};

}  // namespace orvex
