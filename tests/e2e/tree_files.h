#pragma once
// The regular files of a synchronised tree with their contents, for
// comparing a target with its master: the job's descriptor (job.ini), its
// list files (FileList.*), a server's stored lists (cat.*) and their mark
// (.orvex-stored-lists) left out.

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace orvex::test {

inline std::map<std::string, std::string> SyncedFiles(const std::string& Root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (auto& e : fs::recursive_directory_iterator(Root)) {
    std::string rel = fs::relative(e.path(), Root).string();
    if (e.is_regular_file() && rel != "job.ini" && rel.rfind("FileList.", 0) != 0 &&
        rel.rfind("cat.", 0) != 0 && e.path().filename() != ".orvex-stored-lists")
      files[rel] = ReadFile(e.path());
  }
  return files;
}

}  // namespace orvex::test
