/*
 * Creates a private folder for one test, removes it again with the tree below it, and offers
 * whole-file helpers that work in binary mode, so line ends reach the disk and come back
 * unchanged.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvex::test {

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvex-test-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs the string's own writable buffer; FPath is
  // set afterwards, once pattern holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // Tests may leave read-only files and folders behind; make them removable.
  for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // permissions() follows links, so a link is passed over; otherwise the mode of a file outside
    // the folder could change.
    if (!it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(FPath, ec);
}

std::string ScopedTempDir::operator/(std::string_view Relative) const {
  return (FPath / std::filesystem::path(Relative)).string();
}

void WriteFile(const std::filesystem::path& Path, std::string_view Content) {
  if (Path.has_parent_path()) std::filesystem::create_directories(Path.parent_path());
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
  if (!out) throw std::runtime_error("cannot write " + Path.string());
}

std::string ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orvex::test
