#pragma once
// A front that records what the job reports, and a fixture with a master
// and a target folder for the sync job's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "sync/hash_sync.h"

namespace orvex::test {

class RecordingFront : public ISyncFront {
 public:
  struct Message {
    std::string Text;
    std::int32_t Kind;
  };
  bool Request(const std::string& Title, const std::string& Text) override {
    Requests.push_back(Title + "\n" + Text);
    if (!Answers.empty()) {
      bool answer = Answers.front();
      Answers.erase(Answers.begin());
      return answer;
    }
    return Answer;
  }
  bool AsksUser() const override { return Asks; }
  void Notify(std::string_view Text, std::int32_t Kind) override {
    Messages.push_back({std::string(Text), Kind});
  }
  void Progress(std::int32_t, std::int32_t) override {}

  std::vector<std::string> OfKind(std::int32_t Kind) const {
    std::vector<std::string> out;
    for (const auto& m : Messages)
      if (m.Kind == Kind) out.push_back(m.Text);
    return out;
  }

  bool Answer = true;
  // Answers given in turn before Answer takes over.
  std::vector<bool> Answers;
  // Whether the front stands for a person (the window) rather than batch mode.
  bool Asks = false;
  std::vector<std::string> Requests;
  std::vector<Message> Messages;
};

// Files of a tree: relative path ("/" between components) -> content.
using TreeFiles = std::map<std::string, std::string>;

// Every regular file below Root with its content (temporary files included,
// so a test sees what a run left behind).
inline TreeFiles ReadTree(const std::string& Root, const std::vector<std::string>& Skip = {}) {
  TreeFiles files;
  for (auto& e : std::filesystem::recursive_directory_iterator(Root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(e.path(), Root).string();
    if (std::find(Skip.begin(), Skip.end(), rel) != Skip.end()) continue;
    files[rel] = ReadFile(e.path());
  }
  return files;
}

inline void WriteTree(const std::string& Root, const TreeFiles& Files) {
  for (const auto& [rel, content] : Files) WriteFile(std::filesystem::path(Root) / rel, content);
}

}  // namespace orvex::test
