#include "server/stored_list_marker.h"

#include "platform/file_system.h"
#include "util/string_list.h"

namespace orvex {

namespace {

std::string MarkerOf(const std::string& Dir) {
  return IncludeTrailingPathDelimiter(Dir) + std::string(kStoredListMarker);
}

std::set<std::string> ReadMarker(const std::string& Dir) {
  std::string text;
  std::set<std::string> names;
  if (!ReadWholeFile(MarkerOf(Dir), text)) return names;
  TStringList lines;
  lines.SetText(text);
  for (int i = 0; i < lines.Count(); ++i)
    if (!lines[i].empty()) names.insert(lines[i]);
  return names;
}

}  // namespace

bool MarkStoredList(const std::string& Path) {
  const std::string dir = ExtractFileDir(Path), name = ExtractFileName(Path);
  if (ReadMarker(dir).count(name)) return true;
  // One short appended line: writers of other processes cannot tear it.
  TFileHandle marker = OpenForAppend(MarkerOf(dir), false);
  std::string line = name + "\n";
  return marker.Valid() && WriteAll(marker.Get(), line.data(), line.size());
}

bool TStoredListLister::AcceptEntry() {
  if (!EntryIsDir()) {
    if (EntryName() == kStoredListMarker) return false;
    // The walk takes a folder's entries together; its marker is read once per visit.
    std::string path = EntryPath();
    std::string dir = path.substr(0, path.size() - EntryName().size());
    if (dir != FMarkedDir) {
      FMarked = ReadMarker(dir);
      FMarkedDir = std::move(dir);
    }
    if (FMarked.count(EntryName())) return false;
  }
  return TCSVLister::AcceptEntry();
}

}  // namespace orvex
