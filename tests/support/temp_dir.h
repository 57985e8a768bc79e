#pragma once
// ScopedTempDir: a fresh folder under $TMPDIR (or /tmp) for one test, removed
// with everything in it when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvex::test {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // Path() / Relative as a string ("/" between components).
  std::string operator/(std::string_view Relative) const;

 private:
  std::filesystem::path FPath;
};

// Writes Content to Path, creating missing parent folders.
void WriteFile(const std::filesystem::path& Path, std::string_view Content);
// The whole file as a string; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& Path);

}  // namespace orvex::test
